#pragma once
// What the platform answers to one request, before it becomes HTTP.
#include "platform/web/WovenText.h"

#include <memory>
#include <string>

struct OpenFile;
struct Caching;

struct Answer {
    unsigned status = 200;
    std::string contentType = "text/javascript; charset=utf-8";
    std::string body;
    WovenText woven;                      // when set, `body` holds only the bytes between its shared pieces
    std::shared_ptr<const OpenFile> file; // sent in place of the body
    std::string page;                     // "terminate", "invalid-session", "exception" for a message page
    std::string focus;                    // the control that gets the focus with a script answer
    std::string policy;                   // the Content-Security-Policy of a document (a first or a message page)
    bool noStore = true;
    // A refusal made before the event was read as its session's: its sequence number stays free
    // for the browser's next event (X-Uni-Sequence: unused, see WIRE.md).
    bool sequenceUnused = false;
    unsigned retryAfter = 0; // seconds, for a refusal that passes with time
    // A client file's validators and caching policy; its Cache-Control stands for noStore's.
    std::shared_ptr<const Caching> caching;

    // The one shape of a refusal: a status and its reason as plain text.
    static Answer refused(unsigned status, std::string reason) {
        Answer a;
        a.status = status;
        a.contentType = "text/plain; charset=utf-8";
        a.body = std::move(reason);
        return a;
    }
};

// An answer kept to be given again (to a retry, or to every request of an ended session).
using SharedAnswer = std::shared_ptr<const Answer>;
