#pragma once
// The printer as a line-by-line text device: whole lines of bold and regular runs in one font
// per line, a new line at each line break, a new page at each form feed. What the lines land on
// is a sink: a memory sink for tests, the printer (or a PDF file) in reports/ui.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kalmora::reports {

inline const char* const PrintFailedText =
    "Beim Drucken ist ein Fehler aufgetreten! Ist überhaupt ein Drucker installiert?";

struct TextRun {
    QString Text;
    bool Bold = false;
};

struct TextFont {
    QString Family = QStringLiteral("Courier New");
    int Points = 8;
    bool Bold = false;
    std::uint32_t Rgb = 0; // 0xRRGGBB
};

struct TextLine {
    TextFont Font;
    std::vector<TextRun> Runs;
    QString Plain() const;
};

class ITextSink {
public:
    virtual ~ITextSink() = default;
    // One print job; false when it cannot be started (no printer, file not writable).
    virtual bool BeginJob(const QString& title) = 0;
    virtual bool WriteLine(const TextLine& line) = 0;
    virtual bool NewPage() = 0;
    // Ends the job; false when it could not be finished.
    virtual bool EndJob() = 0;
};

// Keeps every job: its title and its lines as plain text, a form feed as the line "\f".
class MemoryTextSink final : public ITextSink {
public:
    struct Job {
        QString Title;
        QStringList Lines;
        std::vector<TextLine> Styled; // the same lines with fonts and runs (form feeds left out)
    };
    std::vector<Job> Jobs;
    bool FailBegin = false; // tests: the printer is missing

    bool BeginJob(const QString& title) override;
    bool WriteLine(const TextLine& line) override;
    bool NewPage() override;
    bool EndJob() override;
};

// Writes text into a sink as the old text device did: Write adds a run to the current line,
// "\n" ends it, "\f" starts a new page; EndLine ends the current line (an empty one too).
class TextPrinter {
public:
    explicit TextPrinter(ITextSink& sink) : sink_(sink) {}
    bool Begin(const QString& jobTitle);
    // The font of the lines from the current one on.
    void SetFont(const QString& family, int points, bool bold = false, std::uint32_t rgb = 0);
    void Write(const QString& text, bool bold = false);
    void WriteLine(const QString& text = QString(), bool bold = false) {
        Write(text, bold);
        EndLine();
    }
    void EndLine();
    // Ends the job: true when every line went out.
    bool End();
    bool Failed() const { return failed_; }

private:
    ITextSink& sink_;
    TextLine line_;
    bool open_ = false, failed_ = false;
};

} // namespace kalmora::reports
