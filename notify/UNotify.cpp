/*
 * Builds calls of the client notification script from fixed text and caller values, and queues
 * each call on the current session as one script. Values go through text::appendScriptString,
 * while fixed text is copied as written. InitNotify queues twice, the container removal ahead of
 * the new setup. Table choices are looked up with a bounds check, and the four kind routines
 * follow their toast with a sound call of the same name.
 */
#include "notify/UNotify.h"

#include "platform/Session.h"
#include "platform/Text.h"

#include <initializer_list>

namespace {

// A piece of script text: a fixed piece as written, or a value written as a Script string value.
struct Piece {
    // A view: every piece is used inside the queue call whose list holds it, before any temporary
    // it views ends.
    std::string_view text;
    bool value;
};
Piece fixed(std::string_view t) { return {t, false}; }
Piece value(std::string_view t) { return {t, true}; }

void queue(std::initializer_list<Piece> pieces) {
    std::string js;
    for (const Piece& p : pieces) {
        if (p.value) text::appendScriptString(js, p.text);
        else js += p.text;
    }
    // Outside a request there is no session to queue on, and nothing to do.
    if (TUniGUISession* s = UniSession()) s->AddJS(js);
}

// An index outside its table gives the empty word: the script then falls back to its defaults,
// and nothing outside the table is read.
template <size_t N> std::string_view entry(const std::array<std::string_view, N>& table, int index) {
    // Example: index 6 or -1 on the six-entry position table gives an empty view.
    return index >= 0 && static_cast<size_t>(index) < N ? table[static_cast<size_t>(index)] : std::string_view();
}

constexpr std::string_view removal = "$(\".toast-container\" ).detach();";

void kind(std::string_view firstPiece, std::string_view sound, std::string_view mTitle, std::string_view mMessage) {
    // The first piece opens the call and the title's string; the last closes the message string
    // and the call.
    queue({fixed(firstPiece), value(mTitle), fixed("\",\""), value(mMessage), fixed("\", );")});
    PlaySound(sound);
}

} // namespace

void Notify(std::string_view mImgUrl, std::string_view mTitle, std::string_view mMessage, std::string_view mSound,
            std::string_view ticket) {
    queue({fixed("notifyWithTicket(\""), value(mTitle), fixed("\",\""), value(mMessage), fixed("\",\""), value(mImgUrl),
           fixed("\",\""), value(ticket), fixed("\");")});
    // The sound call is queued as a separate script after the toast.
    if (!mSound.empty()) PlaySound(mSound);
}

void PlaySound(std::string_view mSound) { queue({fixed("$(this).uiSound({play: \""), value(mSound), fixed("\"});")}); }

void RemoveAllNotify() { queue({fixed(removal)}); }

void InitNotify(std::string_view DelayTime, std::string_view AutoHide, std::string_view RedirURL,
                std::string_view imgURL, int ToastPosition) {
    queue({fixed(removal)});
    // The removal went in its own queue call above, so it is queued ahead of this setup.
    queue({fixed("initNotify (\""), value(DelayTime), fixed("\", \""), value(AutoHide), fixed("\","), fixed("\""),
           value(RedirURL), fixed("\", \""), value(imgURL), fixed("\", \""),
           value(entry(pContainerPosition, ToastPosition)), fixed("\")")});
}

void InitNotify(std::string_view DelayTime, std::string_view AutoHide, std::string_view RedirURL,
                std::string_view imgURL, std::string_view BadgeInfo, int BadgeType, int ToastPosition) {
    queue({fixed(removal)});
    queue({fixed("initNotifyBadge (\""), value(DelayTime), fixed("\",\""), value(AutoHide), fixed("\",\""),
           value(RedirURL), fixed("\",\""), value(imgURL), fixed("\",\""), value(BadgeInfo), fixed("\",\""),
           value(entry(pBadgeType, BadgeType)), fixed("\",\""), value(entry(pContainerPosition, ToastPosition)),
           fixed("\")")});
}

void Warning(std::string_view mTitle, std::string_view mMessage) {
    kind("notify(\"warning\",\"", "warning", mTitle, mMessage);
}
void Info(std::string_view mTitle, std::string_view mMessage) { kind("notify(\"info\",\"", "info", mTitle, mMessage); }
void Error(std::string_view mTitle, std::string_view mMessage) {
    kind("notify(\"error\",\"", "error", mTitle, mMessage);
}
void Success(std::string_view mTitle, std::string_view mMessage) {
    kind("notify(\"success\",\"", "success", mTitle, mMessage);
}
