// A session's queued script, the toast bridge, the page's message box and window calls, the page's
// lists and spin edit, and the GUID form, on a session made for the test.
#include "IdleServerModule.h"
#include "notify/UNotify.h"
#include "platform/Form.h"
#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/ServerModule.h"
#include "platform/Session.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Each test gets its own server and a session built on it. The server is declared first because
// members are built in declaration order, and the session's initializer takes the server.
class SessionTest : public ::testing::Test {
protected:
    IdleServerModule server;
    TUniGUISession session{"unit-test-session", server};

    // What `calls` queue during one request of the session.
    std::string queued(const std::function<void()>& calls) {
        // The scope makes this session the one UniSession() returns while `calls` run. A new scope
        // empties the queue, so the result holds only what `calls` added. For example, after
        // "first();" is left queued, queued of AddJS("second()") gives "second();" alone.
        SessionScope scope(session);
        calls();
        // The text is copied while the scope is still open, so the result does not depend on what
        // the session holds once the request has ended.
        return std::string(session.queuedScript());
    }
};

// Blanks and control bytes are trimmed from both ends, even NUL, \x01 and \x1f. A text that trims
// to nothing adds nothing. Otherwise ";" is appended unless the trimmed text already ends in ";"
// or "/". For example, " \t\r\n a() \x01\x1f " trims to "a()" and queues "a();". DEL and the
// two-byte no-break space are not trimmed.
TEST_F(SessionTest, AddJSTrimsDropsEndsAndAppends) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::string script;
    } cases[] = {
        {"semicolon appended", {"a()"}, "a();"},
        {"ends with semicolon", {"a();"}, "a();"},
        {"ends with slash", {"a/"}, "a/"},
        {"trimmed both ends", {" \t\r\n a() \x01\x1f "}, "a();"},
        {"NUL trimmed", {std::string("\0a()\0", 5)}, "a();"},
        {"trimmed before the end is looked at", {"a(); \n"}, "a();"},
        {"empty dropped", {""}, ""},
        {"blanks and controls dropped", {" \t\n\x01 "}, ""},
        {"no separator between texts", {"a()", "b();", "c/"}, "a();b();c/"},
        {"empty between others", {"a()", "  ", "b()"}, "a();b();"},
        {"inner blanks kept", {"f( 1 ,  2 )"}, "f( 1 ,  2 );"},
        {"no-break space is no blank", {"a\xC2\xA0"}, "a\xC2\xA0;"},
        {"DEL is no blank", {"a\x7f"}, "a\x7f;"},
        {"comment ends the text", {"x // note"}, "x // note;"},
    };
    // Each case runs in a request of its own, so no case sees the script queued by the one before
    // it.
    for (const Case& c : cases) {
        EXPECT_EQ(queued([&] {
                      for (const auto& t : c.texts) UniSession()->AddJS(t);
                  }),
                  c.script)
            << c.name;
    }
}

// UniSession() is null outside a request and names the session only inside its scope. The queued
// script outlives the scope and is emptied only when the next request starts.
TEST_F(SessionTest, TheQueueIsEmptiedWhenARequestStartsAndTheCurrentSessionLastsForIt) {
    EXPECT_EQ(UniSession(), nullptr);
    {
        SessionScope scope(session);
        EXPECT_EQ(UniSession(), &session);
        session.AddJS("first()");
    }
    EXPECT_EQ(UniSession(), nullptr);
    EXPECT_EQ(session.queuedScript(), "first();"); // kept until it is sent
    EXPECT_EQ(queued([] { UniSession()->AddJS("second()"); }), "second();");
}

TEST_F(SessionTest, BridgeQueuesTheExactTextsInOrder) {
    struct Case {
        const char* name;
        std::function<void()> calls;
        std::string script;
    } cases[] = {
        {"Notify with sound and ticket", [] { Notify("tolvenar.png", "Title", "Message", "bold-beep", "{T}"); },
         R"(notifyWithTicket("Title","Message","tolvenar.png","{T}");$(this).uiSound({play: "bold-beep"});)"},
        {"Notify without sound", [] { Notify("a.png", "T", "M", "", "t"); },
         R"(notifyWithTicket("T","M","a.png","t");)"},
        {"Notify with a sound of blanks", [] { Notify("a.png", "T", "M", "  ", "t"); },
         R"(notifyWithTicket("T","M","a.png","t");$(this).uiSound({play: "  "});)"},
        {"Notify with empty values", [] { Notify("", "", "", "", ""); }, R"(notifyWithTicket("","","","");)"},
        // The page's sound button plays the empty name too: only Notify leaves it out.
        {"PlaySound escaped", [] { PlaySound("a\"b/c"); }, R"($(this).uiSound({play: "a\"b\/c"});)"},
        {"PlaySound of the empty name", [] { PlaySound(""); }, R"($(this).uiSound({play: ""});)"},
        {"RemoveAllNotify", [] { RemoveAllNotify(); }, R"($(".toast-container" ).detach();)"},
        {"InitNotify", [] { InitNotify("8000", "true", "", "", pTopRight); },
         R"($(".toast-container" ).detach();initNotify ("8000", "true","", "", "TopRight");)"},
        {"InitNotify with every value",
         [] { InitNotify("1000", "false", "https://a.example/", "x.png", pCenterBottom); },
         R"($(".toast-container" ).detach();initNotify ("1000", "false","https:\/\/a.example\/", "x.png", "CenterBottom");)"},
        {"InitNotify twice",
         [] {
             // Each InitNotify detaches the toast container before it initializes again, so two
             // calls give two complete detach-and-init pairs rather than stacked containers.
             InitNotify("5000", "true", "", "", pTopLeft);
             InitNotify("6000", "false", "", "", pBottomRight);
         },
         R"($(".toast-container" ).detach();initNotify ("5000", "true","", "", "TopLeft");)"
         R"($(".toast-container" ).detach();initNotify ("6000", "false","", "", "BottomRight");)"},
        {"InitNotify with a badge", [] { InitNotify("5000", "true", "", "", "New", pbginfo, pTopRight); },
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","New","bg-info","TopRight");)"},
        {"InitNotify with the last badge and position",
         [] { InitNotify("5000", "true", "", "", "B", pbgsuccess, pCenterTop); },
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","B","bg-success","CenterTop");)"},
        {"Warning", [] { Warning("Be Aware", "Look"); },
         R"(notify("warning","Be Aware","Look", );$(this).uiSound({play: "warning"});)"},
        {"Info with empty texts", [] { Info("", ""); }, R"(notify("info","","", );$(this).uiSound({play: "info"});)"},
        {"Success", [] { Success("a", "b"); }, R"(notify("success","a","b", );$(this).uiSound({play: "success"});)"},
        {"Error then RemoveAllNotify",
         [] {
             // Calls queue in the order they are made, so the error's script comes before the
             // detach.
             Error("E", "F");
             RemoveAllNotify();
         },
         R"(notify("error","E","F", );$(this).uiSound({play: "error"});$(".toast-container" ).detach();)"},
        {"values escaped", [] { Info("say \"hi\" \\ now", "one/two\nthree\x01"); },
         R"(notify("info","say \"hi\" \\ now","one\/two\nthree\u0001", );$(this).uiSound({play: "info"});)"},
        {"Notify values escaped", [] { Notify("a\"b", "c\\d", "e/f", "g\th", "i\rj"); },
         R"(notifyWithTicket("c\\d","e\/f","a\"b","i\rj");$(this).uiSound({play: "g\th"});)"},
        {"badge text escaped", [] { InitNotify("5000", "true", "", "", "<\"New\">", pbgdanger, pBottomLeft); },
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","<\"New\">","bg-danger","BottomLeft");)"},
        // An index outside its table gives the empty word; nothing outside the table is read.
        {"position out of the table", [] { InitNotify("5000", "true", "", "", 6); },
         R"($(".toast-container" ).detach();initNotify ("5000", "true","", "", "");)"},
        {"negative indexes", [] { InitNotify("5000", "true", "", "", "N", -1, -1); },
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","N","","");)"},
        {"badge out of the table", [] { InitNotify("5000", "true", "", "", "N", 4, 0x7fffffff); },
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","N","","");)"},
    };
    for (const Case& c : cases) EXPECT_EQ(queued(c.calls), c.script) << c.name;
}

// The position and badge constants are indexes into these tables: pTopLeft is 0 and pCenterTop is
// 5; pbginfo is 0 and pbgsuccess is 3. So 6 and 4 are the first indexes past the ends, and the
// bridge test turns them into empty words.
TEST_F(SessionTest, BridgeTablesHoldTheScriptsWords) {
    const char* positions[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight", "CenterBottom", "CenterTop"};
    const char* badges[] = {"bg-info", "bg-danger", "bg-warning", "bg-success"};
    ASSERT_EQ(pContainerPosition.size(), 6u);
    ASSERT_EQ(pBadgeType.size(), 4u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pContainerPosition[static_cast<size_t>(i)], positions[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pBadgeType[static_cast<size_t>(i)], badges[i]) << i;
    EXPECT_EQ(pTopLeft, 0);
    EXPECT_EQ(pCenterTop, 5);
    EXPECT_EQ(pbginfo, 0);
    EXPECT_EQ(pbgsuccess, 3);
}

// With no current session, the bridge calls have nowhere to queue. The fixture's session, which
// they would otherwise reach, stays empty.
TEST_F(SessionTest, BridgeOutsideARequestQueuesNothing) {
    ASSERT_EQ(UniSession(), nullptr);
    Info("a", "b");
    InitNotify("1", "true", "", "", 0);
    EXPECT_EQ(session.queuedScript(), "");
}

// The five window features are always written in one fixed order, yes if they are in the set and
// no if not, whatever order the set lists them in. Width and height are printed as given, even 0
// or -1. URL and target are escaped like every other script string.
TEST_F(SessionTest, BrowserWindowBuildsOneWindowOpenCall) {
    EXPECT_EQ(
        queued([] {
            UniSession()->BrowserWindow("https://www.example.com/", 0, 0, "_blank", {bwResizable, bwStatus});
        }),
        R"(window.open("https:\/\/www.example.com\/","_blank","width=0,height=0,scrollbars=no,resizable=yes,status=yes,menubar=no,location=no");)");
    EXPECT_EQ(
        queued([] {
            UniSession()->BrowserWindow("a\"b", 640, -1, "w\\x",
                                        {bwScrollbars, bwResizable, bwStatus, bwMenubar, bwLocation});
        }),
        R"(window.open("a\"b","w\\x","width=640,height=-1,scrollbars=yes,resizable=yes,status=yes,menubar=yes,location=yes");)");
    EXPECT_EQ(
        queued([] { UniSession()->BrowserWindow("u", 1, 2, "t", {}); }),
        R"(window.open("u","t","width=1,height=2,scrollbars=no,resizable=no,status=no,menubar=no,location=no");)");
}

// A script this long takes a block of session memory. releaseScript empties the queue and gives
// that block back, so the count returns to where it started. The session still queues scripts
// afterwards.
TEST_F(SessionTest, AReleasedScriptKeepsNoRoom) {
    const std::size_t blocks0 = sessionMemory::blocksInUse();
    EXPECT_EQ(queued([] { UniSession()->AddJS("a script long enough to need a buffer of its own"); }),
              "a script long enough to need a buffer of its own;");
    EXPECT_GT(sessionMemory::blocksInUse(), blocks0);
    session.releaseScript();
    EXPECT_EQ(session.queuedScript(), "");
    EXPECT_EQ(sessionMemory::blocksInUse(), blocks0);
    EXPECT_EQ(queued([] { UniSession()->AddJS("b()"); }), "b();");
}

// The page of this system on the test's session.
class PageTest : public SessionTest {
protected:
    // The page is built from the registered main form class. A fatal failure here makes gtest skip
    // the test body.
    void SetUp() override {
        const FormClass* cls = registeredClasses().mainForm;
        ASSERT_NE(cls, nullptr);
        model = std::make_unique<FormModel>(*cls);
        auto f = model->instantiate(session);
        // The raw pointer is taken before ownership moves into the session, which holds the page
        // from here until TearDown.
        form = f.get();
        session.setModules(nullptr, std::move(f));
    }
    // A page goes before its class's model, as a server's sessions end before its modules.
    void TearDown() override { session.setModules(nullptr, nullptr); }
    // The control is found by its name's index in the model, then fetched from the page at that
    // index and cast to the kind the test expects.
    template <class C> C& control(const char* name) {
        int i = model->indexOf(name);
        EXPECT_GE(i, 0) << name;
        auto* c = dynamic_cast<C*>(form->control(static_cast<size_t>(i)));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    std::unique_ptr<FormModel> model;
    TUniForm* form = nullptr;
};

// The message box is titled with the session's application title, which equals the server's title.
// The title and the message are each escaped as script strings, so CR, LF, quotes and backslashes
// come out as escapes.
TEST_F(PageTest, ShowMessageQueuesTheMessageBoxWithTheApplicationTitle) {
    std::string title = text::scriptString(session.applicationTitle());
    EXPECT_EQ(session.applicationTitle(), server.GetTitle());
    EXPECT_EQ(queued([&] { form->ShowMessage("{0A}\r\nline \"two\"\\"); }),
              "uni.showMessage(\"" + title + R"(","{0A}\r\nline \"two\"\\");)");
    EXPECT_EQ(queued([&] { form->ShowMessage(""); }), "uni.showMessage(\"" + title + R"(","");)");
}

// The item index comes from comparing the text with each item as stored, letter case ignored and
// blanks counted. The stored "TopRight " has a trailing blank, so "topright " gives 1, while
// "TopRight" and " TopRight " give -1. The text itself is kept exactly as typed even when no item
// matches it.
TEST_F(PageTest, ListItemIndexFollowsTheTextLetterCaseIgnoredBlanksCounted) {
    SessionScope scope(session);
    auto& position = control<TUniComboBox>("cbPosition");
    EXPECT_EQ(position.Text(), "TopRight ");
    EXPECT_EQ(position.ItemIndex(), 1);
    struct Case {
        const char* typed;
        int index;
    } cases[] = {
        {"TopRight", -1},  {"topright ", 1}, {"TOPRIGHT ", 1}, {"TopRight  ", -1}, {" TopRight ", -1},
        {"BottomLeft", 2}, {"centertop", 5}, {"", -1},         {"Top", -1},        {"TopLeft", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(position.applyReport(*form, ReportedValue::ofText(c.typed))) << c.typed;
        EXPECT_EQ(position.Text(), c.typed) << c.typed;
        EXPECT_EQ(position.ItemIndex(), c.index) << c.typed;
    }
    // A list takes only text reports. A whole number or an empty report is refused, and
    // applyReport returns false.
    EXPECT_FALSE(position.applyReport(*form, ReportedValue::ofWhole(3)));
    EXPECT_FALSE(position.applyReport(*form, ReportedValue()));
    EXPECT_EQ(position.Text(), "TopLeft"); // a refused report changes nothing

    // "bold-beep" is item 2 of this list, in any letter case. "bell" is not one of its items, so
    // the index falls to -1.
    auto& sounds = control<TUniComboBox>("cbSounds");
    EXPECT_EQ(sounds.Text(), "bold-beep");
    EXPECT_EQ(sounds.ItemIndex(), 2);
    ASSERT_TRUE(sounds.applyReport(*form, ReportedValue::ofText("BOLD-BEEP")));
    EXPECT_EQ(sounds.Text(), "BOLD-BEEP");
    EXPECT_EQ(sounds.ItemIndex(), 2);
    ASSERT_TRUE(sounds.applyReport(*form, ReportedValue::ofText("bell")));
    EXPECT_EQ(sounds.ItemIndex(), -1);
}

// Starting texts come straight from the stored description, trailing blanks included, as the list
// index test relies on.
TEST_F(PageTest, ListsStartAtTheirStoredItemsWithTheirBlanks) {
    SessionScope scope(session);
    EXPECT_EQ(control<TUniComboBox>("cbFonteAwesomeIcon").Text(), "at                  ");
    EXPECT_EQ(control<TUniComboBox>("cbTandsBrands").Text(), "facebook   ");
    EXPECT_EQ(control<TUniComboBox>("cbPrimary").Text(), "info    ");
    EXPECT_EQ(control<TUniComboBox>("cbImg").Text(), "tolvenar.png");
    EXPECT_EQ(control<TUniComboBox>("cbBadgeType").ItemIndex(), 0);
    EXPECT_EQ(control<TUniEdit>("edBadgeInfo").Text(), "New");
    EXPECT_EQ(control<TUniEdit>("edTitle").Text(), "");
    EXPECT_TRUE(control<TUniCheckBox>("cbAutoHide").Checked());
    EXPECT_TRUE(control<TUniCheckBox>("cbCalback").Checked());
    EXPECT_EQ(control<TUniSpinEdit>("edDelay").Text(), "5000");
}

// Text is read as a whole number, blanks around it allowed, then clamped to 1000..60000. Text that
// is not a whole number, such as "abc", "1.5", "12abc" or "", gives the minimum. Numbers too large
// for any integer clamp by their sign, so "99999999999999999999" gives 60000. A fraction report
// also gives 1000, and boolean or empty reports are refused.
TEST_F(PageTest, SpinEditTakesAWholeNumberClampedToItsLimits) {
    SessionScope scope(session);
    auto& delay = control<TUniSpinEdit>("edDelay");
    struct Case {
        ReportedValue report;
        const char* text;
    } cases[] = {
        {ReportedValue::ofText("5000"), "5000"},
        {ReportedValue::ofText("1000"), "1000"},
        {ReportedValue::ofText("60000"), "60000"},
        {ReportedValue::ofText("999"), "1000"},
        {ReportedValue::ofText("60001"), "60000"},
        {ReportedValue::ofText("0"), "1000"},
        {ReportedValue::ofText("-5"), "1000"},
        {ReportedValue::ofText("abc"), "1000"},
        {ReportedValue::ofText(""), "1000"},
        {ReportedValue::ofText("1.5"), "1000"},
        {ReportedValue::ofText("12abc"), "1000"},
        {ReportedValue::ofText(" 2000 "), "2000"},
        {ReportedValue::ofText("99999999999999999999"), "60000"},
        {ReportedValue::ofText("-99999999999999999999"), "1000"},
        {ReportedValue::ofWhole(2500), "2500"},
        {ReportedValue::ofWhole(70000), "60000"},
        {ReportedValue::ofFraction(2.5), "1000"},
    };
    // Reports carry no name of their own, so each failure is tagged with its case index.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(delay.applyReport(*form, cases[i].report)) << "case " << i;
        EXPECT_EQ(delay.Text(), cases[i].text) << "case " << i;
    }
    EXPECT_FALSE(delay.applyReport(*form, ReportedValue::ofBoolean(true)));
    EXPECT_FALSE(delay.applyReport(*form, ReportedValue()));
}

// A check box takes only booleans, and a refused text "true" leaves it as it was. An edit takes
// only text, and keeps the text's blanks and quotes.
TEST_F(PageTest, CheckBoxAndEditTakeOnlyTheirKindOfValue) {
    SessionScope scope(session);
    auto& autoHide = control<TUniCheckBox>("cbAutoHide");
    EXPECT_TRUE(autoHide.applyReport(*form, ReportedValue::ofBoolean(false)));
    EXPECT_FALSE(autoHide.Checked());
    EXPECT_FALSE(autoHide.applyReport(*form, ReportedValue::ofText("true")));
    EXPECT_FALSE(autoHide.Checked());
    auto& title = control<TUniEdit>("edTitle");
    EXPECT_TRUE(title.applyReport(*form, ReportedValue::ofText("  typed \"x\" ")));
    EXPECT_EQ(title.Text(), "  typed \"x\" ");
    EXPECT_FALSE(title.applyReport(*form, ReportedValue::ofWhole(5)));
}

// The pages of two sessions share their class's controls; what one session's browser changed
// stays on its own page, which holds no state of its fields until a report differs from the
// description.
TEST_F(PageTest, PagesShareTheirControlsButKeepTheirOwnChanges) {
    // A second session gets its own page from the same model. Both pages return the very same
    // control objects, as the check on title's index shows.
    TUniGUISession other{"unit-test-session-2", server};
    auto made = model->instantiate(other);
    TUniForm* page = made.get();
    other.setModules(nullptr, std::move(made));

    auto& title = control<TUniEdit>("edTitle");
    auto& position = control<TUniComboBox>("cbPosition");
    auto& delay = control<TUniSpinEdit>("edDelay");
    auto& autoHide = control<TUniCheckBox>("cbAutoHide");
    EXPECT_EQ(page->control(title.index()), &title);

    // Reports equal to the description change nothing and make nothing.
    EXPECT_TRUE(title.applyReport(*form, ReportedValue::ofText("")));
    EXPECT_TRUE(position.applyReport(*form, ReportedValue::ofText("TopRight ")));
    EXPECT_TRUE(delay.applyReport(*form, ReportedValue::ofWhole(5000)));
    EXPECT_TRUE(autoHide.applyReport(*form, ReportedValue::ofBoolean(true)));
    EXPECT_EQ(form->fieldState(title), nullptr);

    {
        // Inside the session's request, reads and writes through the shared controls go to that
        // session's page. SetFocus records the active control on that page.
        SessionScope scope(session);
        EXPECT_TRUE(title.applyReport(*form, ReportedValue::ofText("mine")));
        EXPECT_TRUE(position.applyReport(*form, ReportedValue::ofText("BottomLeft")));
        EXPECT_TRUE(delay.applyReport(*form, ReportedValue::ofWhole(2000)));
        EXPECT_TRUE(autoHide.applyReport(*form, ReportedValue::ofBoolean(false)));
        position.SetFocus();
        EXPECT_EQ(title.Text(), "mine");
        EXPECT_EQ(position.ItemIndex(), 2);
        EXPECT_EQ(delay.Value(), 2000);
        EXPECT_FALSE(autoHide.Checked());
        // The other fields still read as described, from the states made at the first change.
        EXPECT_EQ(control<TUniEdit>("edBadgeInfo").Text(), "New");
        EXPECT_EQ(control<TUniComboBox>("cbSounds").Text(), "bold-beep");
        EXPECT_TRUE(control<TUniCheckBox>("cbCalback").Checked());
    }
    // The focus stays on the session's page after its request ends, and the title now has a state
    // there.
    EXPECT_EQ(form->ActiveControl(), &position);
    EXPECT_NE(form->fieldState(title), nullptr);
    {
        // The other page has no field state, reads every value from the description, and has no
        // active control.
        SessionScope scope(other);
        EXPECT_EQ(page->fieldState(title), nullptr);
        EXPECT_EQ(title.Text(), "");
        EXPECT_EQ(position.Text(), "TopRight ");
        EXPECT_EQ(delay.Value(), 5000);
        EXPECT_TRUE(autoHide.Checked());
        EXPECT_EQ(page->ActiveControl(), nullptr);
        // Back to the description's text: the page keeps a state of its own from now on.
        EXPECT_TRUE(title.applyReport(*page, ReportedValue::ofText("theirs")));
        EXPECT_TRUE(title.applyReport(*page, ReportedValue::ofText("")));
        EXPECT_EQ(title.Text(), "");
    }
    // The first session's own change is untouched by anything done on the other page.
    SessionScope scope(session);
    EXPECT_EQ(title.Text(), "mine");
}

// With no request open, there is no current page, so the plain Text() and SetFocus() throw
// logic_error. Text(*form) reads from the page it is given.
TEST_F(PageTest, AControlOutsideARequestOfItsSessionIsAnError) {
    auto& title = control<TUniEdit>("edTitle");
    EXPECT_THROW(title.Text(), std::logic_error);
    EXPECT_THROW(title.SetFocus(), std::logic_error);
    EXPECT_EQ(title.Text(*form), ""); // the engine names the page
}

// 38 characters are 32 upper-case hex digits, 4 dashes and 2 braces. Fifty calls must give fifty
// distinct strings.
TEST(GuidTest, IsANewRegistryFormGuidEachTime) {
    static const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string g = CreateGUIDString();
        EXPECT_EQ(g.size(), 38u) << g;
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 50u);
}

} // namespace

// A page class whose names do not all resolve against its description stops the start, with a
// message naming what did not resolve, before any session exists.
TEST(PageBinding, NamesThatDoNotResolveStopTheStart) {
    // Each case breaks one part of a copy of the registered class and expects FormModel's
    // constructor to throw a runtime_error whose message names that part.
    const FormClass* registered = registeredClasses().mainForm;
    ASSERT_NE(registered, nullptr);
    struct Case {
        const char* name;
        std::function<void(FormClass&)> spoil;
        const char* named;
    };
    const Case cases[] = {
        {"handler missing",
         [](FormClass& c) { std::erase_if(c.handlers, [](auto& h) { return h.name == "btnInfoClick"; }); },
         "btnInfoClick"},
        {"field of another kind",
         [](FormClass& c) {
             for (auto& f : c.fields)
                 if (f.name == "cbPosition") f.kind = "TUniEdit";
         },
         "cbPosition"},
        {"field naming no control",
         [](FormClass& c) {
             c.fields.push_back({"cbNoSuch", "TUniComboBox", {}});
         },
         "cbNoSuch"},
        {"no stored description", [](FormClass& c) { c.description = "page/Missing.json"; }, "page/Missing.json"},
    };
    for (const Case& k : cases) {
        // Only a copy is spoiled. The registered class stays whole for the next cases and for the
        // closing check that it is still accepted.
        FormClass spoiled = *registered;
        k.spoil(spoiled);
        try {
            FormModel model(spoiled);
            // This is reached only if the constructor returned, which means the broken class was
            // accepted.
            ADD_FAILURE() << k.name << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.named), std::string::npos) << k.name << ": " << e.what();
        }
    }
    EXPECT_NO_THROW(FormModel{*registered});
}

// The description parser has to name the cause in its error: an unknown control kind, a parent
// that names no control, a control name used twice, or JSON that does not parse.
TEST(PageBinding, DescriptionFaultsAreNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"F","controls":[{"name":"g","kind":"TUniGrid"}]})", "TUniGrid"},
        {R"({"name":"F","controls":[{"name":"b","kind":"TUniButton","parent":"p"}]})", "parent p"},
        {R"({"name":"F","controls":[{"name":"b","kind":"TUniButton"},{"name":"b","kind":"TUniLabel"}]})", "twice"},
        {R"({"name":"F","controls":[)", "malformed"},
    };
    for (auto& [json, named] : cases) {
        try {
            parseFormDescription(json);
            ADD_FAILURE() << json << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << json << ": " << e.what();
        }
    }
}
