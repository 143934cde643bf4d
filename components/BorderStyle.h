#pragma once
// The frame of a control that draws its own client area.

namespace kalmora {

// No frame, or a frame: sunken (with the three-dimensional look, Ctl3D) or a plain line.
enum TBorderStyle : int { bsNone, bsSingle };

} // namespace kalmora
