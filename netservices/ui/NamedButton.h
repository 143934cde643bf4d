#pragma once
// A push button with its object name, as the windows of this folder make them.

#include <QPushButton>

namespace kalmora {

inline QPushButton* NamedButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

} // namespace kalmora
