// Names of the game's custom events.
#pragma once

namespace kavrel2048 {

// Holds the event names as string constants, so the code that dispatches an event and the code
// that listens for it share one spelling; each value is the same text as its constant's name.
class EventNaming {
public:
    static constexpr const char* UpdateOrientation = "UpdateOrientation";
    static constexpr const char* HideMenuDialog = "HideMenuDialog";
    static constexpr const char* FacebookLogin = "FacebookLogin";
    static constexpr const char* FacebookLogout = "FacebookLogout";
    static constexpr const char* UpdateFriendUI = "UpdateFriendUI";
    static constexpr const char* DownloadDoneAvatar = "DownloadDoneAvatar";
    static constexpr const char* MoveToRankingFriendPage = "MoveToRankingFriendPage";
};

}  // namespace kavrel2048
