// Events of the page against the real executable: every button's answer for the field values it
// is given, the ticket callback, the order of a session's events and the refusals.
#include "tests/http/ServerFixture.h"

#include <regex>
#include <set>
#include <thread>

using namespace testhttp;
using nlohmann::json;

namespace {

// The page's fields as the browser reports them right after the page has loaded.
json startFields() {
    // Lists report their item with trailing blanks, and each button trims or keeps them in its own
    // way. With cbPrimary "info    " (four blanks), UniButton3 sends "info" as the kind, "info"
    // plus five blanks plus "Message" as the title, and the untrimmed value after "This is a
    // sample ". A list text without its blanks, such as "TopRight" for cbPosition, counts as typed
    // text that matches no item.
    return {
        {"cbFonteAwesomeIcon", "at                  "},
        {"cbTandsBrands", "facebook   "},
        {"cbPrimary", "info    "},
        {"cbAutoHide", true},
        {"cbPosition", "TopRight "},
        {"edDelay", "5000"},
        {"cbUrl", "https://www.quorvane.com/"},
        {"cbImg", "tolvenar.png"},
        {"cbSounds", "bold-beep"},
        {"cbBadgeType", "bg-info"},
        {"edBadgeInfo", "New"},
        {"edTitle", ""},
        {"edMsg", ""},
        {"cbCalback", true},
    };
}

// A ticket is a braced GUID in capital hex digits, grouped 8-4-4-4-12: 32 digits, four hyphens and
// two braces make 38 characters. A ticket in small letters would not match, so it would stay in
// the answer and the comparisons below would fail.
const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");

// The answer with every ticket written as <GUID>, so answers that hold a new ticket compare.
std::string withoutTickets(const std::string& s) { return std::regex_replace(s, guid, "<GUID>"); }

// Every ticket in the answer, in the order it appears. This is used to check that an answer holds
// at most one ticket and that two answers hold different ones.
std::vector<std::string> tickets(const std::string& s) {
    std::vector<std::string> r;
    // A default-constructed sregex_iterator is the end iterator, so the loop stops after the last
    // match.
    for (std::sregex_iterator it(s.begin(), s.end(), guid), end; it != end; ++it) r.push_back(it->str());
    return r;
}

// The helpers send events in the format TestServer::event builds. `click` always opens a session
// of its own; `ajax` uses the caller's session and number.
class Events : public SharedServer {
protected:
    // One click on a new session's button, with the start fields changed by `changes`.
    Response click(const std::string& button, const json& changes = json::object()) {
        // A new session for each click keeps the cases apart, so one case's field changes never
        // reach the next, and number 1 is its first event.
        std::string sid = server().newSession();
        json f = startFields();
        // update replaces the top-level keys given in `changes` and keeps the others. An empty
        // object leaves the start fields as they are.
        f.update(changes);
        return server().post("/uni/event", TestServer::event(sid, 1, button, "click", f));
    }
    // The caller must number the events of one session in turn. The tests below show that an
    // out-of-turn number is either held back or refused.
    Response ajax(const std::string& sid, std::uint64_t n, const std::string& name, const json& params) {
        // Ajax events come from MainForm with no fields. Only the event name and its parameters
        // carry the request.
        return server().post("/uni/event", TestServer::event(sid, n, "MainForm", "ajax", json::object(), name, params));
    }
};

// The tail shared by UniButton1 and UniButton2: the trimmed list text goes between notify(" and
// this tail, so an emptied list gives notify("", followed by the tail.
const std::string sample = R"(","Title of the message!","This is a sample message! Lorem ipsum!");)";
// The answer to a missing or untyped toast position. It comes with X-Uni-Focus naming the list, so
// the browser can move the focus there.
const std::string noPosition =
    R"(notify("error","No toast position","Choose a toast position from the list", );$(this).uiSound({play: "error"});)";
// Sent when cbSounds holds a text that is not one of its items. "bell" is one such text, even
// though it is a word.
const std::string noSound =
    R"(notify("error","No sound"," Select a sound to try", );$(this).uiSound({play: "error"});)";
// When both the badge list and the position list are wrong, the badge is checked first. This
// answer and a focus on cbBadgeType win.
const std::string noBadge =
    R"(notify("info","No Badge dedfined","Select a badge Type", );$(this).uiSound({play: "info"});)";
// Every Custom Toast answer starts with this call. Its delay is 8000 while the start field holds
// 5000, and that holds in each of the cases below.
const std::string startCall = R"(initNotify ("8000", "true", "", "", "TopRight");)";

// One click per case on a new session, comparing status, content type, body and focus. The delays
// show clamping: 250 becomes 1000 and 99999 becomes 60000. A position typed in small letters,
// "centertop", is sent as the item "CenterTop".
TEST_F(Events, EveryButtonAnswersExactlyForItsFieldValues) {
    // `changes` is merged onto the start fields. `answer` is the exact body with any ticket
    // written as <GUID>. `focus` is the expected X-Uni-Focus header, empty when the answer moves
    // no focus.
    struct Case {
        const char* name;
        const char* button;
        json changes;
        std::string answer;
        const char* focus;
    } cases[] = {
        // The kind buttons and the removal.
        {"Info",
         "btnInfo",
         {},
         R"(notify("info","This is the Info BOX","I should lear CSS, HTML and JS to success in uniGUI", );$(this).uiSound({play: "info"});)",
         ""},
        {"Success",
         "btnSuccess",
         {},
         R"(notify("success","Well done Lurko","Now you can go to your room !", );$(this).uiSound({play: "success"});)",
         ""},
        {"Warning",
         "btnWarning",
         {},
         R"(notify("warning","Be Aware","There are lots of codes to debug ahead !", );$(this).uiSound({play: "warning"});)",
         ""},
        {"Error",
         "btnError",
         {},
         R"(notify("error","Bad boy, bad boy","You code got major flops", );$(this).uiSound({play: "error"});)",
         ""},
        {"Remove All", "btnDeleteAllNotify", {}, R"($(".toast-container" ).detach();)", ""},

        // The sample buttons with their lists.
        {"Show Toast at start", "UniButton1", {}, R"(notify("at)" + sample, ""},
        {"Show Toast, spinner",
         "UniButton1",
         {{"cbFonteAwesomeIcon", "spinner fa-spin     "}},
         R"(notify("spinner fa-spin)" + sample,
         ""},
        {"Show Toast, blanks and tab typed around",
         "UniButton1",
         {{"cbFonteAwesomeIcon", " \tbell \t "}},
         R"(notify("bell)" + sample,
         ""},
        {"Show Toast, emptied", "UniButton1", {{"cbFonteAwesomeIcon", ""}}, R"(notify(")" + sample, ""},
        {"Show Toast, blanks only", "UniButton1", {{"cbFonteAwesomeIcon", "    "}}, R"(notify(")" + sample, ""},
        {"Show Toast, quote and backslash",
         "UniButton1",
         {{"cbFonteAwesomeIcon", "a\"b\\c"}},
         R"(notify("a\"b\\c)" + sample,
         ""},
        {"Brands at start", "UniButton2", {}, R"(notify("facebook)" + sample, ""},
        {"Brands, X", "UniButton2", {{"cbTandsBrands", "X"}}, R"(notify("X)" + sample, ""},
        {"Brands, typed no item", "UniButton2", {{"cbTandsBrands", "  mastodon"}}, R"(notify("mastodon)" + sample, ""},
        {"Brands, emptied", "UniButton2", {{"cbTandsBrands", ""}}, R"(notify(")" + sample, ""},
        {"Primary at start", "UniButton3", {}, R"(notify("info","info     Message","This is a sample info    ");)", ""},
        {"Primary, other",
         "UniButton3",
         {{"cbPrimary", "other "}},
         R"(notify("other","other  Message","This is a sample other ");)",
         ""},
        {"Primary, blanks and tab typed around",
         "UniButton3",
         {{"cbPrimary", " \twarning "}},
         R"(notify("warning"," \twarning  Message","This is a sample  \twarning ");)",
         ""},
        {"Primary, emptied", "UniButton3", {{"cbPrimary", ""}}, R"(notify(""," Message","This is a sample ");)", ""},
        {"Primary, blanks only",
         "UniButton3",
         {{"cbPrimary", "   "}},
         R"(notify("","    Message","This is a sample    ");)",
         ""},
        {"Primary, quote and backslash",
         "UniButton3",
         {{"cbPrimary", "a\"b\\"}},
         R"(notify("a\"b\\","a\"b\\ Message","This is a sample a\"b\\");)",
         ""},
        {"Embedded spinner",
         "UniButton4",
         {},
         R"(notify("spinner","Please Wait","Your request is being processed.");)",
         ""},
        {"Embedded male/female",
         "UniButton5",
         {},
         R"(notify("malefemale","Male and Female","Equal rights to differents.");)",
         ""},
        {"Embedded tolvenar", "UniButton6", {}, R"(notify("unigui","Tolvenar","Is coming back very soon");)", ""},
        {"Embedded Mirvo", "UniButton7", {}, R"(notify("avatarsquered","Mirvo says...","uniGUI is da bomb");)", ""},
        {"Embedded icon font", "UniButton8", {}, R"(notify("iconfontdw","Mirvo says...","uniGUI is da bomb");)", ""},

        // The settings panel.
        {"init Notify at start",
         "UniButton9",
         {},
         R"($(".toast-container" ).detach();initNotify ("5000", "true","", "", "TopRight");)",
         ""},
        {"init Notify, auto-hide unchecked",
         "UniButton9",
         {{"cbAutoHide", false}},
         R"($(".toast-container" ).detach();initNotify ("5000", "false","", "", "TopRight");)",
         ""},
        {"init Notify, BottomLeft, delay clamped",
         "UniButton9",
         {{"cbPosition", "BottomLeft"}, {"edDelay", "250"}},
         R"($(".toast-container" ).detach();initNotify ("1000", "true","", "", "BottomLeft");)",
         ""},
        {"init Notify, position in small letters",
         "UniButton9",
         {{"cbPosition", "centertop"}, {"edDelay", "99999"}},
         R"($(".toast-container" ).detach();initNotify ("60000", "true","", "", "CenterTop");)",
         ""},
        {"init Notify, typed position no item", "UniButton9", {{"cbPosition", "TopRight"}}, noPosition, "cbPosition"},
        {"init Notify, emptied position", "UniButton9", {{"cbPosition", ""}}, noPosition, "cbPosition"},
        {"With Badges at start",
         "UniButton11",
         {},
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","true","","","New","bg-info","TopRight");)",
         ""},
        {"With Badges, auto-hide unchecked, last badge",
         "UniButton11",
         {{"cbAutoHide", false},
          {"cbBadgeType", "bg-success"},
          {"cbPosition", "CenterBottom"},
          {"edBadgeInfo", "say \"hi\" \\"}},
         R"($(".toast-container" ).detach();initNotifyBadge ("5000","false","","","say \"hi\" \\","bg-success","CenterBottom");)",
         ""},
        {"With Badges, typed position no item", "UniButton11", {{"cbPosition", "TopRight"}}, noPosition, "cbPosition"},
        {"With Badges, emptied badge list", "UniButton11", {{"cbBadgeType", ""}}, noBadge, "cbBadgeType"},
        {"With Badges, both lists no item",
         "UniButton11",
         {{"cbBadgeType", "bg"}, {"cbPosition", "x"}},
         noBadge,
         "cbBadgeType"},
        {"Hear at start", "UniButton10", {}, R"($(this).uiSound({play: "bold-beep"});)", ""},
        {"Hear, emptied", "UniButton10", {{"cbSounds", ""}}, noSound, "cbSounds"},
        {"Hear, bell", "UniButton10", {{"cbSounds", "bell"}}, noSound, "cbSounds"},
        {"Hear, capitals sent as typed",
         "UniButton10",
         {{"cbSounds", "BOLD-BEEP"}},
         R"($(this).uiSound({play: "BOLD-BEEP"});)",
         ""},
        {"Custom Toast at start",
         "UniButton12",
         {},
         startCall + R"(notifyWithTicket("","","tolvenar.png","<GUID>");$(this).uiSound({play: "bold-beep"});)",
         ""},
        {"Custom Toast, unchecked ticket",
         "UniButton12",
         {{"cbCalback", false}},
         startCall + R"(notifyWithTicket("","","tolvenar.png","");$(this).uiSound({play: "bold-beep"});)",
         ""},
        {"Custom Toast, emptied sound list",
         "UniButton12",
         {{"cbSounds", ""}},
         startCall + R"(notifyWithTicket("","","tolvenar.png","<GUID>");)",
         ""},
        {"Custom Toast, typed values",
         "UniButton12",
         {{"cbSounds", "my sound"}, {"cbImg", "avatar-mirvo.png"}, {"edTitle", "T \"1\""}, {"edMsg", "a\\b\nc/d"}},
         startCall +
             R"(notifyWithTicket("T \"1\"","a\\b\nc\/d","avatar-mirvo.png","<GUID>");$(this).uiSound({play: "my sound"});)",
         ""},

        // The link buttons.
        {"Website",
         "btnWebsite",
         {},
         R"(window.open("https:\/\/www.tolvenar.com\/","_blank","width=0,height=0,scrollbars=no,resizable=yes,status=yes,menubar=no,location=no");)",
         ""},
        {"Telegram",
         "btnTelegram",
         {},
         R"(window.open("https:\/\/t.me\/tolvenar","_blank","width=0,height=0,scrollbars=no,resizable=yes,status=yes,menubar=no,location=no");)",
         ""},
    };
    // Each case's name is streamed into its expectations, so a failure tells which of the many
    // cases broke.
    for (const Case& c : cases) {
        // A `{}` written for `changes` makes a null json, and update throws on anything that is
        // not an object. So null becomes an empty object here.
        Response r = click(c.button, c.changes.is_null() ? json::object() : c.changes);
        EXPECT_EQ(r.result_int(), 200) << c.name;
        // Only the media type is checked with find, so a charset parameter after it does not fail
        // the test.
        EXPECT_NE(std::string(r[http::field::content_type]).find("text/javascript"), std::string::npos) << c.name;
        EXPECT_EQ(withoutTickets(r.body()), c.answer) << c.name;
        // A missing header reads as an empty string, which is what the cases without a focus
        // expect.
        EXPECT_EQ(std::string(r["X-Uni-Focus"]), c.focus) << c.name;
        EXPECT_LE(tickets(r.body()).size(), 1u) << c.name;
    }
}

// Both clicks share one session. The second sends no fields, so it works from what the first left
// in the session. Its answer matches the first one in every place except the ticket.
TEST_F(Events, EachCustomToastHasANewTicketAndTwoClicksQueueTwice) {
    std::string sid = server().newSession();
    Response first = server().post("/uni/event", TestServer::event(sid, 1, "UniButton12", "click", startFields()));
    Response second = server().post("/uni/event", TestServer::event(sid, 2, "UniButton12"));
    auto a = tickets(first.body()), b = tickets(second.body());
    ASSERT_EQ(a.size(), 1u) << first.body();
    ASSERT_EQ(b.size(), 1u) << second.body();
    // 38 is the braced GUID length: 32 hex digits, four hyphens and two braces.
    EXPECT_EQ(a[0].size(), 38u);
    EXPECT_NE(a[0], b[0]);
    // Equal answers once the tickets are masked show that the second click saw the same field
    // values as the first.
    EXPECT_EQ(withoutTickets(first.body()), withoutTickets(second.body()));

    // Buttons without a ticket answer the same text byte for byte each time they are clicked.
    Response info1 = server().post("/uni/event", TestServer::event(sid, 3, "btnInfo"));
    Response info2 = server().post("/uni/event", TestServer::event(sid, 4, "btnInfo"));
    EXPECT_FALSE(info1.body().empty());
    EXPECT_EQ(info1.body(), info2.body());
}

// Every ajax case runs on one session, so the numbers rise by one per case. Cases that get an
// empty answer still use up their number, otherwise the next case would be refused.
TEST_F(Events, CallBackNotifyShowsTheTicketInAMessageBoxAndNothingElse) {
    std::string sid = server().newSession();
    // The prefix of the message-box call. The ticket follows as a script string literal.
    const std::string box = R"js(uni.showMessage("uniGUI KWIL (Quorvane  Project)",)js";
    struct Case {
        const char* name;
        const char* event;
        json params;
        std::string answer;
    } cases[] = {
        {"ticket",
         "CallBackNotify",
         {{"ticket", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"}},
         box + R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}");)"},
        {"line break, quote, backslash",
         "CallBackNotify",
         {{"ticket", "one\r\ntwo \"x\" \\ </script>"}},
         box + R"("one\r\ntwo \"x\" \\ <\/script>");)"},
        {"no ticket", "CallBackNotify", json::object(), box + R"("");)"},
        {"other parameters only", "CallBackNotify", {{"Ticket", "x"}}, box + R"("");)"},
        {"other letter case", "callbacknotify", {{"ticket", "x"}}, ""},
        {"trailing blank", "CallBackNotify ", {{"ticket", "x"}}, ""},
        {"leading blank", " CallBackNotify", {{"ticket", "x"}}, ""},
        {"other event", "SomethingElse", {{"ticket", "x"}}, ""},
    };
    // Incremented before each use, so the first case sends number 1.
    std::uint64_t n = 0;
    for (const Case& c : cases) {
        // The ticket is escaped as a script string: CR and LF become \r\n, a quote and a backslash
        // get a backslash, and </script> becomes <\/script>. Only the exact name CallBackNotify
        // answers. Other letter case or blanks around the name get an empty body with status 200.
        Response r = ajax(sid, ++n, c.event, c.params);
        EXPECT_EQ(r.result_int(), 200) << c.name;
        EXPECT_EQ(r.body(), c.answer) << c.name;
    }
}

// The same number with the same body is a retry and gets the kept answer. The same number with
// another body, or a number below the last answered one, is refused with a 4xx.
TEST_F(Events, ARetryGetsTheKeptAnswerWithoutRunningTheHandlerAgain) {
    std::string sid = server().newSession();
    std::string body1 = TestServer::event(sid, 1, "UniButton12", "click", startFields());
    Response first = server().post("/uni/event", body1);
    ASSERT_EQ(tickets(first.body()).size(), 1u) << first.body();
    // Byte for byte the same body, with the same session and number 1, as the first request.
    Response retry = server().post("/uni/event", body1);
    EXPECT_EQ(retry.result_int(), 200);
    EXPECT_EQ(retry.body(), first.body()); // the same ticket: the handler did not run again

    // The same number with another body is no retry.
    Response reused = server().post("/uni/event", TestServer::event(sid, 1, "btnInfo"));
    // Any 4xx is accepted, since the test only asks that the request be refused by the client's
    // fault and not by the server's.
    EXPECT_GE(reused.result_int(), 400);
    EXPECT_LT(reused.result_int(), 500);

    // Number 2 is still free after the refused reuse of 1, so that refusal did not advance the
    // session.
    Response next = server().post("/uni/event", TestServer::event(sid, 2, "UniButton12"));
    ASSERT_EQ(tickets(next.body()).size(), 1u);
    // A new number runs the handler again, so a new ticket is drawn.
    EXPECT_NE(tickets(next.body())[0], tickets(first.body())[0]);

    // An older number than the last answered one is refused, and the session goes on.
    Response old = server().post("/uni/event", body1);
    EXPECT_GE(old.result_int(), 400);
    EXPECT_LT(old.result_int(), 500);
    // Number 3 runs normally, so neither refusal harmed the session.
    Response after = server().post("/uni/event", TestServer::event(sid, 3, "btnWarning"));
    EXPECT_EQ(after.result_int(), 200);
    EXPECT_NE(after.body().find("notify(\"warning\""), std::string::npos);
}

// The sleeps make the arrival order 3, 2, 1 likely, though not certain. The server must hold 3
// until 2 has run and 2 until 1 has run, and each request stays open until its turn comes.
TEST_F(Events, AnEventAheadOfItsTurnWaitsForTheOnesBefore) {
    std::string sid = server().newSession();
    // Event 3 plays whatever sound the list holds; event 2 changes the list first. Sent in the
    // wrong order, event 3 must still run after event 2 and so see its change.
    Response second, third;
    // second and third are written by the threads and read only after the joins below.
    std::thread late([&] { third = server().post("/uni/event", TestServer::event(sid, 3, "UniButton10")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // let event 3 arrive first
    std::thread early([&] {
        second = server().post("/uni/event", TestServer::event(sid, 2, "btnInfo", "click", {{"cbSounds", "beep"}}));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Sent last from the test's own thread. It is the event the other two wait for.
    Response firstEvent = server().post("/uni/event", TestServer::event(sid, 1, "btnSuccess"));
    early.join();
    late.join();
    EXPECT_EQ(firstEvent.result_int(), 200);
    EXPECT_NE(firstEvent.body().find("notify(\"success\""), std::string::npos);
    EXPECT_EQ(second.result_int(), 200);
    EXPECT_NE(second.body().find("notify(\"info\""), std::string::npos);
    EXPECT_EQ(third.result_int(), 200);
    // The sound named in event 2's fields is played, which shows event 3 ran after event 2 had
    // stored its change.
    EXPECT_EQ(third.body(), R"($(this).uiSound({play: "beep"});)");
}

// In a new session that expects number 1, even 18 is too far ahead to wait for. Such numbers are
// answered with 409 at once, and the session still takes 1 afterwards.
TEST_F(Events, FarAheadSequenceNumbersAreRefusedAtOnce) {
    std::string sid = server().newSession();
    for (std::uint64_t n : {18ull, 1000ull, 1ull << 52}) {
        Response r = server().post("/uni/event", TestServer::event(sid, n, "btnInfo"));
        EXPECT_EQ(r.result_int(), 409) << n;
        // A refusal must not carry a new page in X-Uni-Page.
        EXPECT_EQ(r["X-Uni-Page"], "") << n;
    }
    // The refused numbers did not advance the session, so 1 is still its next number.
    Response ok = server().post("/uni/event", TestServer::event(sid, 1, "btnInfo"));
    EXPECT_EQ(ok.result_int(), 200);
    EXPECT_NE(ok.body().find("notify(\"info\""), std::string::npos);
}

// Turn refusals use up numbers 1 to 8. Request refusals are checked before any session is looked
// at and must leave 9 unused. The final event with number 9 proves both.
TEST_F(Events, RefusedEventsLeaveTheSessionUsable) {
    std::string sid = server().newSession();
    struct Case {
        const char* name;
        std::string body;
    };
    // Refused once the session has it: the event's number is used up, as the runtime expects
    // (it goes on with the next number).
    std::uint64_t n = 0;
    // A braced initializer list is evaluated left to right, so the ++n calls give the cases
    // numbers 1 to 8 in order.
    const Case turnRefusals[] = {
        {"unknown control", TestServer::event(sid, ++n, "btnNothing")},
        {"label clicked", TestServer::event(sid, ++n, "UniLabel1")},
        {"unknown event", TestServer::event(sid, ++n, "btnInfo", "dblclick")},
        {"ajax on a control", TestServer::event(sid, ++n, "btnInfo", "ajax", json::object(), "CallBackNotify")},
        {"unknown field", TestServer::event(sid, ++n, "btnInfo", "click", {{"nothing", "x"}})},
        {"text for a check box", TestServer::event(sid, ++n, "btnInfo", "click", {{"cbAutoHide", "false"}})},
        {"number for a list", TestServer::event(sid, ++n, "btnInfo", "click", {{"cbPosition", 3}})},
        {"good fields with a bad one",
         TestServer::event(sid, ++n, "btnInfo", "click", {{"cbAutoHide", false}, {"edDelay", "2000"}, {"zzz", "x"}})},
    };
    // Refused before any session is looked at.
    const Case requestRefusals[] = {
        {"parameter no text",
         TestServer::event(sid, n + 1, "MainForm", "ajax", json::object(), "CallBackNotify", {{"ticket", 5}})},
        {"no sequence number", json{{"s", sid}, {"c", "btnInfo"}, {"e", "click"}}.dump()},
        {"sequence number 0", TestServer::event(sid, 0, "btnInfo")},
        {"negative sequence number", json{{"s", sid}, {"n", -1}, {"c", "btnInfo"}, {"e", "click"}}.dump()},
        {"fractional sequence number", json{{"s", sid}, {"n", 1.5}, {"c", "btnInfo"}, {"e", "click"}}.dump()},
        {"sequence number as text", json{{"s", sid}, {"n", "1"}, {"c", "btnInfo"}, {"e", "click"}}.dump()},
        {"no control", json{{"s", sid}, {"n", n + 1}, {"e", "click"}}.dump()},
        {"session no text", json{{"s", 1}, {"n", n + 1}, {"c", "btnInfo"}, {"e", "click"}}.dump()},
        {"fields no object", json{{"s", sid}, {"n", n + 1}, {"c", "btnInfo"}, {"e", "click"}, {"f", "x"}}.dump()},
        {"not JSON", "s=" + sid},
        {"JSON array", "[1,2]"},
        {"empty body", ""},
    };
    // Every refusal is a 4xx with a plain-text body and no page header, whichever check caught it.
    auto refused = [&](const Case& c) {
        Response r = server().post("/uni/event", c.body);
        EXPECT_GE(r.result_int(), 400) << c.name;
        EXPECT_LT(r.result_int(), 500) << c.name;
        EXPECT_EQ(r["X-Uni-Page"], "") << c.name;
        EXPECT_NE(std::string(r[http::field::content_type]).find("text/plain"), std::string::npos) << c.name;
    };
    // Turn refusals go first, so n is 8 when the request refusals, which use n + 1, are sent.
    for (const Case& c : turnRefusals) refused(c);
    for (const Case& c : requestRefusals) refused(c);
    // A refused event changed nothing: the delay and the auto-hide flag are as they were.
    Response ok = server().post("/uni/event", TestServer::event(sid, n + 1, "UniButton9"));
    EXPECT_EQ(ok.result_int(), 200);
    // The start delay and auto-hide flag are still 5000 and true, though "good fields with a bad
    // one" carried false and 2000. A refused event applies none of its fields.
    EXPECT_EQ(ok.body(), R"($(".toast-container" ).detach();initNotify ("5000", "true","", "", "TopRight");)");
}

} // namespace
