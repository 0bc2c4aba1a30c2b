// The program entry.
#include "host/ServerModule.h"
#include "platform/Application.h"

int main(int argc, char* argv[]) {
    // Set before Exit, so the exit report lists sessions, forms and modules still alive.
    ReportMemoryLeaksOnShutdown = true;
    Application.Initialize(argc, argv);
    TUniGUIServerModule::Create<TUniServerModule>(&Application);
    Application.Run();
    return Application.Exit();
}
