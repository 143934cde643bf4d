/*
 * Draws report text line by line on a QPrinter and picks the PDF file name of each job. A job runs
 * from BeginJob, which settles the file name and starts the painter, through WriteLine and NewPage
 * to EndJob, which ends the painter before the job's file is finished. The writing methods share
 * y_, the top of the next line in device units. While the painter is not active, they return
 * false.
 */
#include "reports/ui/PrinterTextSink.h"

#include <QFontMetrics>
#include <QPrinter>

#include "reports/ui/PrintTarget.h"

namespace kalmora {

NumberedPdfJobs::~NumberedPdfJobs() {
    // baseFile_ is empty unless a PDF job went through the numbering, so a printer that was never
    // renamed is left alone.
    if (!baseFile_.isEmpty()) printer_.setOutputFileName(baseFile_);
}

void NumberedPdfJobs::NextJob() {
    // Jobs count even while numbering is off: switched on before the third job, it starts with
    // "_03".
    ++jobs_;
    if (!on_ || printer_.outputFormat() != QPrinter::PdfFormat) return;
    // Read once only: from the second job on the printer's own name carries a number, and reading
    // it again would give "a_02_03.pdf".
    if (baseFile_.isEmpty()) baseFile_ = printer_.outputFileName();
    // Without a file name there is nothing to number: the job fails to begin, no "_02" appears.
    if (baseFile_.isEmpty()) return;
    printer_.setOutputFileName(FileName(baseFile_, jobs_));
}

QString NumberedPdfJobs::FileName(const QString& fileName, int job) {
    if (job <= 1) return fileName; // the name the user gave
    const QString number = QStringLiteral("_%1").arg(job, 2, 10, QLatin1Char('0'));
    // The ending keeps its spelling: job 2 of "List.PDF" becomes "List_02.PDF".
    if (fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return fileName.left(fileName.size() - 4) + number + fileName.right(4);
    return fileName + number;
}

PrinterTextSink::~PrinterTextSink() {
    // Members are destroyed in reverse order, file_ first, so the painter of an abandoned job has
    // to end here.
    if (painter_.isActive()) painter_.end();
}

QFont PrinterTextSink::ScreenFont(const reports::TextFont& font, bool bold) {
    QFont f;
    if (font.Family == QLatin1String("Courier New")) {
        f.setFamily(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    } else if (font.Family == QLatin1String("Times New Roman")) {
        f.setFamily(QStringLiteral("DejaVu Serif"));
        f.setStyleHint(QFont::Serif);
    } else {
        f.setFamily(font.Family);
    }
    f.setPointSize(font.Points);
    f.setBold(bold || font.Bold);
    return f;
}

bool PrinterTextSink::BeginJob(const QString& title) {
    numbering_.NextJob();
    printer_.setDocName(title);
    // 118 columns of 8 points fit on A4 with these side margins.
    printer_.setPageMargins(QMarginsF(4, 10, 4, 10), QPageLayout::Millimeter);
    y_ = 0;
    file_.emplace(printer_);
    // A refusal keeps the painter from starting, and every WriteLine of the job then returns
    // false.
    return file_->Refusal().empty() && painter_.begin(&printer_);
}

bool PrinterTextSink::WriteLine(const reports::TextLine& line) {
    if (!painter_.isActive()) return false;
    const int width = printer_.width(), height = printer_.height();
    const QFont regular = ScreenFont(line.Font, false);
    // Measured on the regular font, so bold runs do not change the line distance.
    const int step = QFontMetrics(regular, &printer_).lineSpacing();
    int x = 0;
    auto nextLine = [&] {
        y_ += step;
        x = 0;
    };
    auto ensureRoom = [&]() -> bool {
        if (y_ + step <= height) return true;
        if (!printer_.newPage()) return false;
        y_ = 0;
        return true;
    };
    if (!ensureRoom()) return false;
    for (const reports::TextRun& run : line.Runs) {
        const QFont font = ScreenFont(line.Font, run.Bold);
        const QFontMetrics fm(font, &printer_);
        painter_.setFont(font);
        painter_.setPen(QColor::fromRgb(line.Font.Rgb));
        QString piece;
        int pieceWidth = 0;
        // Draws the collected text in one call; it has to run before the position or the font
        // changes.
        auto flush = [&] {
            if (!piece.isEmpty()) painter_.drawText(x, y_ + fm.ascent(), piece);
            x += pieceWidth;
            piece.clear();
            pieceWidth = 0;
        };
        auto wrap = [&] {
            flush();
            nextLine();
            return ensureRoom();
        };
        // A line wider than the page wraps between words: a word that does not fit moves to the
        // next line whole; only a word wider than the page is broken at its edge.
        const QString& text = run.Text;
        for (qsizetype i = 0; i < text.size();) {
            qsizetype end = i;
            while (end < text.size() && text[end] != u' ') ++end;
            const int wordWidth = fm.horizontalAdvance(text.mid(i, end - i));
            // With a width of 100 and 80 used, a word of 30 wraps first; a word of 130 stays and
            // is broken in the loop below.
            if (x + pieceWidth > 0 && x + pieceWidth + wordWidth > width && wordWidth <= width && !wrap()) return false;
            // Takes the word and the blanks after it; blanks may pass the right edge without
            // opening a new line.
            for (; i < text.size() && (i < end || text[i] == u' '); ++i) {
                const int w = fm.horizontalAdvance(text[i]);
                if (i < end && x + pieceWidth + w > width && x + pieceWidth > 0 && !wrap()) return false;
                piece += text[i];
                pieceWidth += w;
            }
        }
        flush();
    }
    nextLine();
    return true;
}

bool PrinterTextSink::NewPage() {
    if (!painter_.isActive() || !printer_.newPage()) return false;
    y_ = 0;
    return true;
}

bool PrinterTextSink::EndJob() {
    bool ok = painter_.isActive() && painter_.end();
    // Finish stands before "&& ok" so that it also runs, with false, after a painter that failed.
    ok = (!file_ || file_->Finish(ok)) && ok;
    file_.reset();
    return ok;
}

} // namespace kalmora
