#pragma once
// The text device on a real printer (CUPS) or a PDF file: each line drawn with QPainter in its
// font, wrapped when wider than the page, a new page when the next line does not fit.

#include <QPainter>
#include <QString>

#include "reports/TextPrinter.h"

class QPrinter;

namespace kalmora {

class PrinterTextSink final : public reports::ITextSink {
public:
    explicit PrinterTextSink(QPrinter& printer) : printer_(printer) {}
    // Gives the printer back its own file name after numbered jobs.
    ~PrinterTextSink() override;
    PrinterTextSink(const PrinterTextSink&) = delete;
    PrinterTextSink& operator=(const PrinterTextSink&) = delete;
    // With a PDF file as the output, job n goes to "<name>_nn.pdf": a command that prints several
    // jobs keeps every one of them.
    void SetNumberedFiles(bool on) { numbered_ = on; }

    bool BeginJob(const QString& title) override;
    bool WriteLine(const reports::TextLine& line) override;
    bool NewPage() override;
    bool EndJob() override;

    // "Courier New" and "Times New Roman" as the installed fonts that stand for them.
    static QFont ScreenFont(const reports::TextFont& font, bool bold);
    static QString NumberedFileName(const QString& fileName, int job);

private:
    QPrinter& printer_;
    QPainter painter_;
    QString baseFile_;
    bool numbered_ = false;
    int jobs_ = 0;
    int y_ = 0;
};

} // namespace kalmora
