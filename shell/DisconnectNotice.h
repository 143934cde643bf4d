#pragma once
// The notice that the program cut a connection (the budget or a day or period limit was
// reached): a small window with a heading, the reason and "Schließen". It is shown without
// waiting and frees itself when it closes, so the metering goes on under it.

#include <string>

class QDialog;
class QWidget;

namespace kalmora {

// Shows the notice and returns it (it deletes itself on close).
QDialog* ShowDisconnectNotice(const std::string& caption, const std::string& text, QWidget* parent = nullptr);

} // namespace kalmora
