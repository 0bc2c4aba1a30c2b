#pragma once
// The toast bridge: free routines that build calls of the client notification script and queue
// them on the current session, and the two tables that turn the page's position and badge choices
// into the script's words.
#include <array>
#include <string>
#include <string_view>

inline constexpr int pTopLeft = 0;
inline constexpr int pTopRight = 1;
inline constexpr int pBottomLeft = 2;
inline constexpr int pBottomRight = 3;
inline constexpr int pCenterBottom = 4;
inline constexpr int pCenterTop = 5;

inline constexpr std::array<std::string_view, 6> pContainerPosition{"TopLeft",     "TopRight",     "BottomLeft",
                                                                    "BottomRight", "CenterBottom", "CenterTop"};

inline constexpr int pbginfo = 0;
inline constexpr int pbgdanger = 1;
inline constexpr int pbgwarning = 2;
inline constexpr int pbgsuccess = 3;

inline constexpr std::array<std::string_view, 4> pBadgeType{"bg-info", "bg-danger", "bg-warning", "bg-success"};

// A toast with picture and ticket; then, when mSound is not empty, that sound.
void Notify(std::string_view mImgUrl, std::string_view mTitle, std::string_view mMessage, std::string_view mSound,
            std::string_view ticket);
// The play call of the named sound, the name as given (a name of blanks is played as such).
void PlaySound(std::string_view mSound);
// Removes the toast container with every toast in it.
void RemoveAllNotify();
// Removes the container, then sets it up anew.
void InitNotify(std::string_view DelayTime, std::string_view AutoHide, std::string_view RedirURL,
                std::string_view imgURL, int ToastPosition);
// The same, with a badge.
void InitNotify(std::string_view DelayTime, std::string_view AutoHide, std::string_view RedirURL,
                std::string_view imgURL, std::string_view BadgeInfo, int BadgeType, int ToastPosition);
// A toast of the kind, then the kind's sound.
void Warning(std::string_view mTitle, std::string_view mMessage);
void Info(std::string_view mTitle, std::string_view mMessage);
void Error(std::string_view mTitle, std::string_view mMessage);
void Success(std::string_view mTitle, std::string_view mMessage);
