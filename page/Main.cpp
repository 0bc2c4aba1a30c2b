/*
 * Publishes the demonstration page's controls and handlers under their member names, and registers
 * the form class while statics initialize. The handlers queue calls of the client notification
 * script, some written here in full and some built by the UNotify routines. Two handlers open
 * fixed addresses in new browser windows, and the AJAX handler shows the ticket of a
 * CallBackNotify event. Buttons that need a list choice check it first, and answer a missing
 * choice with a toast and the focus on that list.
 */
#include "page/Main.h"

#include "host/ServerModule.h"
#include "notify/UNotify.h"
#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/Session.h"
#include "platform/Text.h"

namespace {

// The container's start settings: queued when the page opens and before every custom toast.
constexpr std::string_view startSettingsCall = "initNotify (\"8000\", \"true\", \"\", \"\", \"TopRight\")";

constexpr std::string_view siteAddress = "https://www.tolvenar.com/";
constexpr std::string_view channelAddress = "https://t.me/tolvenar";

// Closes the kind string that the caller opened, adds the fixed title and message, and ends the
// statement.
constexpr std::string_view sampleTitleAndMessage =
    "\",\"Title of the message!\",\"This is a sample message! Lorem ipsum!\");";

// Example: the list text " info " is trimmed to info, giving notify("info", followed by the fixed
// title and message.
std::string sampleToast(std::string_view listText) {
    std::string js = "notify(\"";
    text::appendScriptString(js, text::trim(listText));
    js += sampleTitleAndMessage;
    return js;
}

// The script words for the auto-hide check box.
std::string_view yesNo(bool b) { return b ? "true" : "false"; }

// #name turns the member's name into the string it is published under, so the member and its
// published name cannot differ.
#define FIELD(name) .field(#name, &TMainForm::name)
#define METHOD(name) .method(#name, &TMainForm::name)

// Publishes every field and handler that Main.h declares, in the same order, together with the
// form's layout file.
const FormClass mainFormClass = publish<TMainForm>("TMainForm", "page/MainForm.json") FIELD(UniContainerPanel1)
    FIELD(Close) FIELD(UniContainerPanel2) FIELD(btnTelegram) FIELD(btnWebsite) FIELD(imgList) FIELD(UniButton1) FIELD(
        cbFonteAwesomeIcon) FIELD(cbTandsBrands) FIELD(UniButton2) FIELD(UniLabel1) FIELD(UniLabel2) FIELD(cbPrimary)
        FIELD(UniButton3) FIELD(UniButton4) FIELD(btnError) FIELD(btnInfo) FIELD(btnSuccess) FIELD(btnWarning)
            FIELD(UniButton5) FIELD(UniButton6) FIELD(UniButton7) FIELD(UniButton8) FIELD(UniLabel3) FIELD(UniLabel4)
                FIELD(UniButton9) FIELD(cbAutoHide) FIELD(cbPosition) FIELD(edDelay) FIELD(cbUrl) FIELD(cbImg)
                    FIELD(cbSounds) FIELD(UniButton10) FIELD(btnDeleteAllNotify) FIELD(UniLabel5) FIELD(UniLabel6)
                        FIELD(UniLabel7) FIELD(UniLabel8) FIELD(UniLabel9) FIELD(cbBadgeType) FIELD(UniLabel10)
                            FIELD(edBadgeInfo) FIELD(UniLabel11) FIELD(UniButton11) FIELD(edTitle) FIELD(UniButton12)
                                FIELD(UniLabel12) FIELD(edMsg) FIELD(cbCalback) METHOD(UniFormShow)
                                    METHOD(btnWebsiteClick) METHOD(btnTelegramClick) METHOD(UniButton1Click)
                                        METHOD(UniButton2Click) METHOD(UniButton3Click) METHOD(UniButton4Click)
                                            METHOD(UniButton5Click) METHOD(btnInfoClick) METHOD(btnSuccessClick)
                                                METHOD(btnWarningClick) METHOD(btnErrorClick) METHOD(UniButton7Click)
                                                    METHOD(UniButton6Click) METHOD(UniButton8Click)
                                                        METHOD(UniButton9Click) METHOD(UniButton10Click)
                                                            METHOD(btnDeleteAllNotifyClick) METHOD(UniButton11Click)
                                                                METHOD(UniButton12Click) METHOD(UniFormAjaxEvent);

#undef FIELD
#undef METHOD

// The registration runs as this constant is initialized; nothing in this file reads the value.
const bool registered = (RegisterAppFormClass(mainFormClass), true);

} // namespace

void TMainForm::UniFormShow(TObject*) {
    setCaption(UniServerModule().GetTitle());
    UniSession()->AddJS(startSettingsCall);
}

void TMainForm::UniFormAjaxEvent(TComponent*, const std::string& EventName, TUniStrings* Params) {
    // Any other event name is ignored; the value of the ticket parameter is shown as it arrived.
    if (EventName == "CallBackNotify") ShowMessage(Params->GetParam("ticket").Value);
}

void TMainForm::btnWebsiteClick(TObject*) {
    // Opens in a new window ("_blank"), resizable and with a status bar.
    UniSession()->BrowserWindow(siteAddress, 0, 0, "_blank", {bwResizable, bwStatus});
}

void TMainForm::btnTelegramClick(TObject*) {
    UniSession()->BrowserWindow(channelAddress, 0, 0, "_blank", {bwResizable, bwStatus});
}

// Each of these four toasts is followed by the sound named after its kind.
void TMainForm::btnInfoClick(TObject*) {
    Info("This is the Info BOX", "I should lear CSS, HTML and JS to success in uniGUI");
}

void TMainForm::btnSuccessClick(TObject*) { Success("Well done Lurko", "Now you can go to your room !"); }

void TMainForm::btnWarningClick(TObject*) { Warning("Be Aware", "There are lots of codes to debug ahead !"); }

void TMainForm::btnErrorClick(TObject*) { Error("Bad boy, bad boy", "You code got major flops"); }

void TMainForm::btnDeleteAllNotifyClick(TObject*) { RemoveAllNotify(); }

// Both list buttons share sampleToast, and the chosen text becomes the toast's kind.
void TMainForm::UniButton1Click(TObject*) { UniSession()->AddJS(sampleToast(cbFonteAwesomeIcon->Text())); }

void TMainForm::UniButton2Click(TObject*) { UniSession()->AddJS(sampleToast(cbTandsBrands->Text())); }

void TMainForm::UniButton3Click(TObject*) {
    // Trimmed, t is the kind; as typed, it also goes into the title and the message. Example:
    // "danger" gives notify("danger","danger Message","This is a sample danger");.
    const std::string& t = cbPrimary->Text();
    std::string js = "notify(\"";
    text::appendScriptString(js, text::trim(t));
    js += "\",\"";
    text::appendScriptString(js, t);
    js += " Message\",\"This is a sample ";
    text::appendScriptString(js, t);
    js += "\");";
    UniSession()->AddJS(js);
}

void TMainForm::UniButton4Click(TObject*) {
    // Fixed calls like this one are queued as written, with no sound.
    UniSession()->AddJS("notify(\"spinner\",\"Please Wait\",\"Your request is being processed.\");");
}

void TMainForm::UniButton5Click(TObject*) {
    UniSession()->AddJS("notify(\"malefemale\",\"Male and Female\",\"Equal rights to differents.\");");
}

void TMainForm::UniButton6Click(TObject*) {
    UniSession()->AddJS("notify(\"unigui\",\"Tolvenar\",\"Is coming back very soon\");");
}

void TMainForm::UniButton7Click(TObject*) {
    UniSession()->AddJS("notify(\"avatarsquered\",\"Mirvo says...\",\"uniGUI is da bomb\");");
}

void TMainForm::UniButton8Click(TObject*) {
    UniSession()->AddJS("notify(\"iconfontdw\",\"Mirvo says...\",\"uniGUI is da bomb\");");
}

namespace {

// The toast on a position list that names no item, with the focus moved there.
void noPosition(TUniComboBox* cbPosition) {
    Error("No toast position", "Choose a toast position from the list");
    cbPosition->SetFocus();
}

} // namespace

void TMainForm::UniButton9Click(TObject*) {
    // An ItemIndex below 0 means nothing is chosen; returning the void call ends the handler after
    // the error toast.
    if (cbPosition->ItemIndex() < 0) return noPosition(cbPosition);
    // InitNotify looks the index up in pContainerPosition; the delay goes as the edit's text.
    InitNotify(edDelay->Text(), yesNo(cbAutoHide->Checked()), "", "", cbPosition->ItemIndex());
}

void TMainForm::UniButton11Click(TObject*) {
    // The badge is checked before the position, so with neither chosen only the badge toast
    // appears.
    if (cbBadgeType->ItemIndex() < 0) {
        Info("No Badge dedfined", "Select a badge Type");
        cbBadgeType->SetFocus();
        return;
    }
    if (cbPosition->ItemIndex() < 0) return noPosition(cbPosition);
    InitNotify(edDelay->Text(), yesNo(cbAutoHide->Checked()), "", "", edBadgeInfo->Text(), cbBadgeType->ItemIndex(),
               cbPosition->ItemIndex());
}

void TMainForm::UniButton10Click(TObject*) {
    if (cbSounds->ItemIndex() < 0) {
        Error("No sound", " Select a sound to try");
        cbSounds->SetFocus();
        return;
    }
    // The play call names the list's text, not its index.
    PlaySound(cbSounds->Text());
}

void TMainForm::UniButton12Click(TObject*) {
    // Queued as its own script, ahead of the toast that Notify queues.
    UniSession()->AddJS(startSettingsCall);
    // With the callback box checked, the toast gets a fresh GUID string as its ticket; unchecked,
    // the ticket is empty.
    std::string myTicket = cbCalback->Checked() ? CreateGUIDString() : std::string();
    // cbSounds is read even when nothing is chosen; Notify queues no sound when that text is
    // empty.
    Notify(cbImg->Text(), edTitle->Text(), edMsg->Text(), cbSounds->Text(), myTicket);
}
