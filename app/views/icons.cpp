#include "app/views/icons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>
#include <variant>

namespace qb::icons {

namespace {

QString symbolPath(std::string_view name)
{
    return QStringLiteral(":/qb/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

// Names come from our own code, never from outside; a path separator would still not escape the
// resource folder, but a name with one is no symbol.
bool plainName(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos;
}

struct TextTint {};
struct AccentTint {};
// The palette's text colour, the accent, a fixed colour or a tone of the style table.
using Tint = std::variant<TextTint, AccentTint, QColor, style::Tone>;

// Paints a one-colour drawing in a tint, resolved against the palette at paint time.
class SymbolEngine : public QIconEngine {
public:
    SymbolEngine(std::shared_ptr<QSvgRenderer> renderer, Tint tint) : renderer_(std::move(renderer)), tint_(tint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon hands over the size in device pixels, already multiplied by the scale.
    QPixmap scaledPixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State /*state*/, qreal scale) override
    {
        if (pixels.isEmpty())
            return {};
        const QColor tint = tintFor(mode);
        const QString key = QStringLiteral("%1x%2-%3").arg(pixels.width()).arg(pixels.height()).arg(tint.rgba());
        if (const auto cached = cache_.constFind(key); cached != cache_.constEnd())
            return *cached;

        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer_->render(&painter, fitted(pixels));
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), tint);
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(scale);
        if (cache_.size() > 64)
            cache_.clear(); // a palette that keeps changing must not grow the cache without bound
        cache_.insert(key, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override { return new SymbolEngine(renderer_, tint_); }

    QString key() const override { return QStringLiteral("qb-symbol"); }

    bool isNull() override { return !renderer_->isValid(); }

private:
    // The drawing keeps its proportions, centred in the square or rectangle asked for.
    QRectF fitted(const QSize& pixels) const
    {
        QSizeF drawing = renderer_->viewBoxF().size();
        drawing.scale(QSizeF(pixels), Qt::KeepAspectRatio);
        return {(pixels.width() - drawing.width()) / 2, (pixels.height() - drawing.height()) / 2, drawing.width(),
                drawing.height()};
    }

    QColor tintFor(QIcon::Mode mode) const
    {
        const QPalette palette = QGuiApplication::palette();
        QColor tint;
        if (std::holds_alternative<TextTint>(tint_))
            tint = palette.color(mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::WindowText);
        else if (std::holds_alternative<AccentTint>(tint_))
            tint = palette.color(QPalette::Highlight);
        else if (const auto* fixed = std::get_if<QColor>(&tint_))
            tint = *fixed;
        else
            tint = style::tone(std::get<style::Tone>(tint_), palette);
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.4F);
        return tint;
    }

    std::shared_ptr<QSvgRenderer> renderer_;
    Tint tint_;
    QHash<QString, QPixmap> cache_;
};

// One parsed drawing per name for the life of the process.
std::shared_ptr<QSvgRenderer> renderer(std::string_view name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const QString path = symbolPath(name);
    if (const auto found = renderers.constFind(path); found != renderers.constEnd())
        return *found;
    auto parsed = std::make_shared<QSvgRenderer>(path);
    if (!parsed->isValid())
        return nullptr;
    renderers.insert(path, parsed);
    return parsed;
}

QIcon make(std::string_view name, Tint tint)
{
    if (!hasSymbol(name))
        return {};
    auto drawing = renderer(name);
    if (drawing == nullptr)
        return {};
    return QIcon(new SymbolEngine(std::move(drawing), tint));
}

} // namespace

bool hasSymbol(std::string_view name)
{
    return plainName(name) && QFile::exists(symbolPath(name));
}

QStringList symbolNames()
{
    QStringList names;
    for (const QString& file : QDir(QStringLiteral(":/qb/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files))
        names.append(file.chopped(4));
    names.sort();
    return names;
}

QIcon symbol(std::string_view name)
{
    return make(name, TextTint{});
}

QIcon symbol(std::string_view name, const QColor& color)
{
    return make(name, color);
}

QIcon symbol(std::string_view name, style::Tone tone)
{
    return make(name, tone);
}

QIcon accentSymbol(std::string_view name)
{
    return make(name, AccentTint{});
}

QIcon appIcon()
{
    return QIcon(QStringLiteral(":/qb/Quillbarrow.svg"));
}

} // namespace qb::icons
