#pragma once
// The text device on a real printer (CUPS) or a PDF file: each line drawn with QPainter in its
// font, wrapped between words when wider than the page, a new page when the next line does not
// fit.

#include <QPainter>
#include <QString>

#include <optional>

#include "reports/TextPrinter.h"
#include "reports/ui/PrintTarget.h"

class QPrinter;

namespace kalmora {

// The one rule for commands that print several jobs: with a PDF file as the printer's output,
// the first job goes to the file as the user named it and job n from the second on to
// "<name>_nn.pdf", so that no job overwrites the one before; the printer gets its own file name
// back at the end. Without it (or on a real printer) nothing changes.
class NumberedPdfJobs {
public:
    explicit NumberedPdfJobs(QPrinter& printer) : printer_(printer) {}
    ~NumberedPdfJobs();
    NumberedPdfJobs(const NumberedPdfJobs&) = delete;
    NumberedPdfJobs& operator=(const NumberedPdfJobs&) = delete;
    void SetOn(bool on) { on_ = on; }
    // Before each job: counts it and points a PDF output at the job's own file.
    void NextJob();
    int Jobs() const { return jobs_; }
    static QString FileName(const QString& fileName, int job);

private:
    QPrinter& printer_;
    QString baseFile_;
    bool on_ = false;
    int jobs_ = 0;
};

class PrinterTextSink final : public reports::ITextSink {
public:
    explicit PrinterTextSink(QPrinter& printer) : printer_(printer), numbering_(printer) {}
    ~PrinterTextSink() override;
    PrinterTextSink(const PrinterTextSink&) = delete;
    PrinterTextSink& operator=(const PrinterTextSink&) = delete;
    // With a PDF file as the output, the first job goes to the file as named and job n from the
    // second on to "<name>_nn.pdf": a command that prints several jobs keeps every one of them.
    void SetNumberedFiles(bool on) { numbering_.SetOn(on); }

    bool BeginJob(const QString& title) override;
    bool WriteLine(const reports::TextLine& line) override;
    bool NewPage() override;
    bool EndJob() override;

    // "Courier New" and "Times New Roman" as the installed fonts that stand for them.
    static QFont ScreenFont(const reports::TextFont& font, bool bold);
    static QString NumberedFileName(const QString& fileName, int job) { return NumberedPdfJobs::FileName(fileName, job); }

private:
    QPrinter& printer_;
    QPainter painter_;
    NumberedPdfJobs numbering_;
    std::optional<PdfJobFile> file_; // the PDF file of the job under way
    int y_ = 0;
};

} // namespace kalmora
