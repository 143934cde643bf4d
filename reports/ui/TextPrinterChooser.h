#pragma once
// The printer of the tariff tools' text printouts: the system's print dialog, the landscape
// question for a portrait page, then the printer (or PDF file) as the text device.

#include <memory>

#include "reports/TextPrinter.h"

class QWidget;

namespace kalmora {

class IMessages;

// Null when the print dialog was cancelled. The dialog goes through ExecModal.
std::unique_ptr<reports::ITextSink> ChooseTextPrinter(QWidget* owner, IMessages* messages);

} // namespace kalmora
