#pragma once
// The main window's menu pictures: one list shared by the menus, the tool bar and the left bar,
// and which command shows which picture. A command's picture index travels with its action as
// the property "imageIndex"; a command without a picture has no icon (and so never appears in
// the left bar's choice).

#include <QIcon>

#include <string_view>

namespace kalmora {

class ActionRegistry;
struct TBarImageList;

// The picture of the left bar's "Aktueller Status" item and of the user programs' menu items.
inline constexpr int kCurrentStateImage = 73;
inline constexpr int kUserProgramImage = 61;
// The month tool bar's copy and save buttons (their pop-up commands carry no picture).
inline constexpr int kCopyAllImage = 57;
inline constexpr int kSaveTextImage = 58;
inline constexpr int kSaveHtmlImage = 59;

// The picture index of a command; -1 when it has none.
int MenuImageIndex(std::string_view action);
// The picture at an index (an empty icon for an index that is not in the list).
QIcon MenuImage(int index);
// The list at the left bar's size (32 × 32), built on first use.
const TBarImageList& MenuImageList();
// Gives every command of the registry that has a picture its icon and its "imageIndex".
void ApplyMenuImages(ActionRegistry& actions);

} // namespace kalmora
