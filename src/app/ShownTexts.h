// For the start-up benchmark only (scripts/bench), off unless
// PEMVARO_BENCH_TEXTS names a file: at a window's first paint, every text its
// visible widgets show is written there, one a line, with the font it is drawn
// in and where, so that the minimal window can draw the very same texts and
// the cost of the text alone is measured beside the whole program. Lines are
// tab-separated: pixel size, bold (0/1), x, y, width, height (in the
// window), alignment flags, QFont::toString(), text (\\, \n and \t escaped).
// Header-only and Qt Widgets only, like the exit hook beside it.
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QTabBar>
#include <QTextDocument>
#include <QTextStream>
#include <QWidget>

namespace pemvaro::app {

inline QString escapedShownText(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\t'), QLatin1String("\\t"));
}

// Writes the texts shown by `window` and its visible children to `path`;
// false when the file cannot be written.
inline bool writeShownTexts(const QWidget& window, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    const auto put = [&](const QWidget& w, QRect rect, int flags, const QString& text) {
        if (text.isEmpty() || rect.isEmpty()) return;
        const QFont font = w.font();
        const QRect in = QRect(w.mapTo(&window, rect.topLeft()), rect.size());
        out << QFontInfo(font).pixelSize() << '\t' << (font.bold() ? 1 : 0) << '\t' << in.x() << '\t' << in.y() << '\t'
            << in.width() << '\t' << in.height() << '\t' << flags << '\t' << font.toString() << '\t'
            << escapedShownText(text) << '\n';
    };
    QList<const QWidget*> widgets{&window};
    for (const QWidget* child : window.findChildren<QWidget*>()) widgets.append(child);
    for (const QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const bool rich = label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QString text = label->text();
            if (rich) {
                QTextDocument doc;
                doc.setHtml(text);
                text = doc.toPlainText();
            }
            put(*label, label->contentsRect(),
                int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0), text);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            put(*button, button->rect(), Qt::AlignCenter, button->text());
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            put(*box, box->rect(), int(Qt::AlignTop) | int(box->alignment()), box->title());
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            put(*edit, edit->contentsRect(), int(edit->alignment()), edit->text());
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i)) put(*tabs, tabs->tabRect(i), Qt::AlignCenter, tabs->tabText(i));
        }
    }
    out.flush();
    return file.error() == QFile::NoError;
}

class WriteShownTextsAtFirstPaint : public QObject {
public:
    WriteShownTextsAtFirstPaint(QString path, QObject* parent)
        : QObject(parent)
        , path_(std::move(path))
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            watched->removeEventFilter(this);
            writeShownTexts(*static_cast<QWidget*>(watched), path_);
        }
        return false;
    }

private:
    QString path_;
};

// Watches `window` when PEMVARO_BENCH_TEXTS is set.
inline void installWriteShownTexts(QWidget& window)
{
    const QString path = qEnvironmentVariable("PEMVARO_BENCH_TEXTS");
    if (!path.isEmpty()) window.installEventFilter(new WriteShownTextsAtFirstPaint(path, &window));
}

} // namespace pemvaro::app
