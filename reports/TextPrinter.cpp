/*
 * Cuts text into styled lines for a sink, and holds the sink that keeps jobs in memory. Begin
 * opens a job, Write gathers runs until a break hands the line over, and End closes the job. The
 * first refused line or page sets failed_, after which lines are still assembled and cleared but
 * no longer sent.
 */
#include "reports/TextPrinter.h"

namespace kalmora::reports {

QString TextLine::Plain() const {
    QString out;
    for (const auto& run : Runs) out += run.Text;
    return out;
}

bool MemoryTextSink::BeginJob(const QString& title) {
    if (FailBegin) return false;
    Jobs.push_back(Job{title, {}, {}});
    return true;
}

bool MemoryTextSink::WriteLine(const TextLine& line) {
    if (Jobs.empty()) return false;
    Jobs.back().Lines << line.Plain();
    Jobs.back().Styled.push_back(line);
    return true;
}

bool MemoryTextSink::NewPage() {
    if (Jobs.empty()) return false;
    Jobs.back().Lines << QStringLiteral("\f");
    return true;
}

bool MemoryTextSink::EndJob() { return !Jobs.empty(); }

bool TextPrinter::Begin(const QString& jobTitle) {
    failed_ = !sink_.BeginJob(jobTitle);
    open_ = !failed_;
    line_.Runs.clear();
    return open_;
}

void TextPrinter::SetFont(const QString& family, int points, bool bold, std::uint32_t rgb) {
    line_.Font = TextFont{family, points, bold, rgb};
}

void TextPrinter::Write(const QString& text, bool bold) {
    if (!open_) return;
    QString piece;
    auto flush = [&] {
        // Bold of the line's font wins: a run asked for as regular still comes out bold under a
        // bold font.
        if (!piece.isEmpty()) line_.Runs.push_back(TextRun{piece, bold || line_.Font.Bold});
        piece.clear();
    };
    for (QChar c : text) {
        if (c == u'\n') {
            flush();
            EndLine();
        } else if (c == u'\r') {
            // a line break is "\r\n" or "\n"; the "\n" ends the line
        } else if (c == u'\f') {
            flush();
            // Text before a form feed gets its own line, but no empty line is added: "a\fb" gives
            // line a, a page, then b.
            if (!line_.Runs.empty()) EndLine();
            if (!failed_ && !sink_.NewPage()) failed_ = true;
        } else {
            piece += c;
        }
    }
    flush();
}

void TextPrinter::EndLine() {
    if (!open_) return;
    if (!failed_ && !sink_.WriteLine(line_)) failed_ = true;
    line_.Runs.clear();
}

bool TextPrinter::End() {
    if (!open_) return false;
    if (!line_.Runs.empty()) EndLine();
    open_ = false;
    // Runs after a failure too, so an opened job gets its EndJob.
    if (!sink_.EndJob()) failed_ = true;
    return !failed_;
}

} // namespace kalmora::reports
