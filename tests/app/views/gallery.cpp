// Shows every shared widget of the views in one window, in the light and the dark palette, and
// saves a picture of each: views_gallery FOLDER [SCALE]. Not part of the app; it is how the look
// is checked by eye.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "app/views/blocks.h"
#include "app/views/code_editor.h"
#include "app/views/controls.h"
#include "app/views/icons.h"
#include "app/views/layouts.h"
#include "app/views/sheet.h"
#include "app/views/style.h"
#include "app/views/surfaces.h"

namespace {

using namespace qb;

// A button with only an icon has no text to show, so the title serves as tooltip and as name for
// assistive tools. It is the object name too, by which main() finds the "Restart" button. Without
// a tone the symbol keeps its default colour.
QToolButton* iconButton(std::string_view symbol, const QString& title, std::optional<style::Tone> tone = {})
{
    auto* button = new QToolButton;
    button->setIcon(tone ? icons::symbol(symbol, *tone) : icons::symbol(symbol));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setObjectName(title);
    return button;
}

// Builds a container card from three parts: the names, the status and the actions. The card is
// returned without a parent and belongs to the caller until a layout places it in a window.
QWidget* containerCard(const QString& name, const QString& image, bool running)
{
    auto* card = new Card;
    auto* inner = new QWidget;
    auto* layout = new ContainerCardLayout(inner);
    auto* names = new QWidget;
    auto* nameLayout = new QVBoxLayout(names);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    QLabel* title = plainLabel(name);
    title->setFont(style::headlineFont(title->font()));
    nameLayout->addWidget(title);
    QLabel* second = plainLabel(image);
    // A dynamic property, which a style sheet can select on. It is set before the label is first
    // shown, so the label need not be polished again.
    second->setProperty("secondary", true);
    nameLayout->addWidget(second);
    auto* status = new QWidget;
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    // The alignment lets the badge keep its own size at the right edge instead of stretching over
    // the width of the column.
    statusLayout->addWidget(new DashboardStatus(running ? QStringLiteral("Läuft") : QStringLiteral("Beendet"),
                                                style::tone(running ? style::Tone::green : style::Tone::gray), false),
                            0, Qt::AlignRight);
    // Only a running container gets the port button, so its status column has two lines and that
    // of a stopped one has a single line.
    if (running) {
        auto* port = new QToolButton;
        port->setProperty("bordered", true);
        port->setIcon(icons::symbol("arrow.up.right.square"));
        port->setText(QStringLiteral("8080:80"));
        port->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        statusLayout->addWidget(port, 0, Qt::AlignRight);
    }
    auto* actions = new ActionButtons(6);
    // The first action depends on the state: stop in orange while running, start in green
    // otherwise. The others are the same for both, so the two cards in the gallery can be compared
    // directly.
    actions->addWidget(running ? iconButton("stop.fill", QStringLiteral("Stop"), style::Tone::orange)
                               : iconButton("play.fill", QStringLiteral("Start"), style::Tone::green));
    actions->addWidget(iconButton("arrow.clockwise", QStringLiteral("Restart")));
    actions->addWidget(iconButton("text.alignleft", QStringLiteral("Logs")));
    actions->addWidget(iconButton("terminal", QStringLiteral("Terminal")));
    actions->addWidget(iconButton("info.circle", QStringLiteral("Details, Ports und Mounts")));
    actions->addWidget(iconButton("chart.xyaxis.line", QStringLiteral("Ressourcenverbrauch")));
    actions->addWidget(iconButton("clock.arrow.circlepath", QStringLiteral("Backup-Plan …"), style::Tone::green));
    // Made by hand because iconButton() takes the name of a symbol, while this icon comes ready
    // made from dashboardTrashIcon().
    auto* trash = new QToolButton;
    trash->setIcon(dashboardTrashIcon());
    trash->setToolTip(QStringLiteral("Löschen …"));
    actions->addWidget(trash);
    layout->addWidget(names);
    layout->addWidget(status);
    layout->addWidget(actions);
    card->addWidget(inner);
    return card;
}

// Builds a list row whose information and actions are separate widgets, handed to
// CompactInventoryRow, which arranges the two halves within a card of tighter padding.
QWidget* inventoryRow(std::string_view symbol, style::Tone tone, const QString& name, const QString& detail)
{
    auto* information = new QWidget;
    auto* layout = new QHBoxLayout(information);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    // The pixmap is rendered at a device pixel ratio of 2, so it holds 36 by 36 pixels for 18 by
    // 18 on the page and stays sharp when the gallery is scaled. It is a finished picture and does
    // not follow a later change of palette.
    icon->setPixmap(icons::symbol(symbol, tone).pixmap(QSize(18, 18), 2.0));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(plainLabel(name));
    QLabel* second = plainLabel(detail);
    second->setProperty("secondary", true);
    second->setFont(style::captionFont(second->font()));
    texts->addWidget(second);
    // The stretch of 1 gives the spare width to the texts, so the icon keeps its size at the left.
    layout->addLayout(texts, 1);
    auto* actions = new ActionButtons(4);
    actions->addWidget(iconButton("info.circle", QStringLiteral("Details")));
    actions->addWidget(iconButton("pencil", QStringLiteral("Umbenennen")));
    auto* trash = new QToolButton;
    trash->setIcon(dashboardTrashIcon());
    actions->addWidget(trash);
    auto* row = new Card({}, Card::Metrics{.padding = 8, .lineSpacing = 0});
    row->addWidget(new CompactInventoryRow(information, actions));
    return row;
}

// Builds a complete new window on each call. Some icons become pixmaps and tones become colours
// during the build, so the palette has to be set before the call; main() therefore calls it once
// for each palette. The caller owns the window and deletes it.
QWidget* gallery()
{
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Quillbarrow"));
    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(14);

    // Column 1: a page head, buttons, container cards and list rows.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new DashboardIcon("shippingbox", style::tone(style::Tone::blue)));
    QLabel* title = plainLabel(QStringLiteral("Container"));
    title->setFont(style::headlineFont(title->font()));
    head->addWidget(title);
    // Takes up the free width, which pushes the badges and icon buttons to the right edge of the
    // head.
    head->addStretch(1);
    head->addWidget(new DashboardStatus(QStringLiteral("Läuft"), style::tone(style::Tone::green), false));
    head->addWidget(new DashboardStatus(QStringLiteral("Startet …"), style::tone(style::Tone::orange), true));
    head->addWidget(iconButton("plus", QStringLiteral("Erstellen / herunterladen")));
    head->addWidget(iconButton("arrow.clockwise", QStringLiteral("Aktualisieren")));
    left->addLayout(head);
    auto* buttons = new ActionButtons(8);
    auto* plain = new QPushButton(QStringLiteral("Abbrechen"));
    // main() looks this button up by name for the hover picture; if it were renamed, the lookup
    // would return null.
    plain->setObjectName(QStringLiteral("plain"));
    auto* prominent = new QPushButton(QStringLiteral("Erstellen"));
    // The look is asked for by a property and not by a subclass: prominent here, destructive for
    // the delete button below.
    prominent->setProperty("prominent", true);
    auto* destructive = new QPushButton(dashboardTrashIcon(), QStringLiteral("Löschen …"));
    destructive->setProperty("destructive", true);
    auto* disabled = new QPushButton(QStringLiteral("Deaktiviert"));
    // Shown among the others so the picture also holds the disabled look; hovering would not
    // change it.
    disabled->setEnabled(false);
    auto* terminal = new QPushButton(icons::symbol("terminal"), QStringLiteral("Docker-Terminal"));
    for (QWidget* button : std::initializer_list<QWidget*>{plain, prominent, destructive, disabled, terminal})
        buttons->addWidget(button);
    left->addWidget(buttons);
    // Once running and once stopped, so that both forms of the card appear one below the other.
    left->addWidget(containerCard(QStringLiteral("web-frontend"), QStringLiteral("nginx:1.27-alpine"), true));
    left->addWidget(containerCard(QStringLiteral("db-migrations"), QStringLiteral("postgres:16"), false));
    left->addWidget(inventoryRow("square.stack.3d.up", style::Tone::indigo, QStringLiteral("nginx:1.27-alpine"),
                                 QStringLiteral("48,2 MB · vor 3 Tagen")));
    left->addWidget(
        inventoryRow("externaldrive", style::Tone::teal, QStringLiteral("pgdata"), QStringLiteral("local · 1,3 GB")));
    auto* glyphs = new QHBoxLayout;
    glyphs->setSpacing(14);
    // The type is spelled out because nested braces alone do not let the compiler deduce it in a
    // range for. Each pair joins a symbol name with its tone.
    for (const auto& [symbol, tone] : std::initializer_list<std::pair<std::string_view, style::Tone>>{
             {"shippingbox", style::Tone::blue},
             {"square.stack.3d.up", style::Tone::indigo},
             {"externaldrive", style::Tone::teal},
             {"network", style::Tone::cyan},
             {"hammer", style::Tone::orange},
             {"externaldrive.badge.timemachine", style::Tone::green},
             {"folder", style::Tone::blue},
             {"terminal", style::Tone::purple},
             {"server.rack", style::Tone::gray}})
        glyphs->addWidget(new DashboardIcon(symbol, style::tone(tone)));
    auto* network = new QLabel;
    // Rendered like the icons of the inventory rows: 32 by 32 pixels shown as 16 by 16, fixed at
    // the time of the build.
    network->setPixmap(networkSidebarIcon().pixmap(QSize(16, 16), 2.0));
    glyphs->addWidget(network);
    glyphs->addStretch(1);
    left->addLayout(glyphs);
    // Keeps the blocks of this column at the top with their natural heights, whatever height the
    // grid gives the column.
    left->addStretch(1);
    grid->addLayout(left, 0, 0);

    // Column 2: a form, a summary card, the editor.
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    auto* form = new GroupedForm;
    form->addSection(QStringLiteral("Ressourcen"));
    auto* cpus = new Stepper;
    // The range comes first so that the value set next already lies inside it: 4 within 1 to 8,
    // and below 8 within 1 to 32.
    cpus->setRange(1, 8);
    cpus->setValue(4);
    cpus->setSuffix(QStringLiteral(" CPUs"));
    form->addRow(QStringLiteral("Prozessoren"), cpus);
    auto* memory = new Stepper;
    memory->setRange(1, 32);
    memory->setValue(8);
    memory->setSuffix(QStringLiteral(" GiB"));
    form->addRow(QStringLiteral("Arbeitsspeicher"), memory);
    form->addRow(QStringLiteral("Netzwerk"), new SegmentedPicker({QStringLiteral("NAT"), QStringLiteral("Bridge")}));
    auto* ipv6 = new Switch;
    // Set from code, so the knob stands at its end position at once and the picture does not catch
    // it halfway. The switch two rows further down is left off for comparison.
    ipv6->setChecked(true);
    form->addRow(QStringLiteral("IPv6 für neue Container"), ipv6);
    form->addRow(QStringLiteral("SMB-Volumes automatisch"), new Switch);
    form->addNote(QStringLiteral("Änderungen gelten beim nächsten Start der VM."));
    form->addSection(QStringLiteral("Allgemein"));
    auto* name = new QLineEdit(QStringLiteral("quillbarrow"));
    name->setMinimumWidth(180);
    form->addRow(QStringLiteral("Hostname"), name);
    auto* language = new QComboBox;
    language->addItems({QStringLiteral("Systemsprache"), QStringLiteral("Deutsch"), QStringLiteral("English")});
    form->addRow(QStringLiteral("Sprache"), language);
    right->addWidget(form);
    auto* summary = new Card(QStringLiteral("Netzwerk"));
    summary->addText(QStringLiteral("IPv4: 192.168.64.3"));
    summary->addText(QStringLiteral("IPv6: fd00:64::3"));
    summary->addText(QStringLiteral("Gateway: —"));
    right->addWidget(summary);
    auto* editor = new PlainCodeEditor;
    // Straight quotes and a double hyphen are in the sample so that the picture would reveal it if
    // the editor altered them.
    editor->setText(QStringLiteral("services:\n  web:\n    image: \"nginx:1.27\" -- straight quotes\n    ports:\n"
                                   "      - \"8080:80\"\n"));
    editor->setMinimumHeight(110);
    right->addWidget(editor);
    auto* spinners = new QHBoxLayout;
    // All three sizes side by side. Since a spinner turns while shown, its angle in the saved
    // picture depends on the moment of the grab.
    spinners->addWidget(new Spinner(Spinner::Size::mini));
    spinners->addWidget(new Spinner(Spinner::Size::small));
    spinners->addWidget(new Spinner(Spinner::Size::regular));
    QLabel* loading = plainLabel(QStringLiteral("Lädt …"));
    loading->setProperty("secondary", true);
    spinners->addWidget(loading);
    spinners->addStretch(1);
    right->addLayout(spinners);
    grid->addLayout(right, 0, 1);

    // Column 3: an empty page.
    auto* empty = new Card;
    auto* placeholder = new Placeholder("server.rack", QStringLiteral("Runtime ist gestoppt"),
                                        QStringLiteral("VM starten. Das mitgelieferte Linux-Image wird automatisch "
                                                       "eingerichtet."));
    auto* start = new QPushButton(icons::symbol("play.fill"), QStringLiteral("Starten"));
    start->setProperty("prominent", true);
    // The button goes into the placeholder itself, so that it appears with the title and text as
    // one group.
    placeholder->addAction(start);
    empty->addWidget(placeholder);
    empty->setMinimumWidth(260);
    // Expanding vertically lets the card fill the height of the window, as an empty page does,
    // instead of shrinking to its content.
    empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addWidget(empty, 0, 2);

    // Applied once to the window, which reaches the buttons in all three columns. The hover
    // pictures depend on it: without the style the enter events sent by main() would bring no tint
    // or growth.
    DashboardHoverButtonStyle::apply(window);
    // Wide enough for three columns side by side. The hover picture cuts a fixed rectangle from
    // the top left corner, so a change to the size or to the head of the first column can move the
    // hovered buttons out of it.
    window->resize(1240, 780);
    return window;
}

// Handles pending events first, so that layouts and newly shown children have settled before the
// window is rendered. The grab draws the window with its child widgets and needs no screenshot of
// the desktop.
void save(QWidget* window, const QString& path)
{
    QApplication::processEvents();
    window->grab().save(path);
}

} // namespace

// Goes through the two palettes and saves three pictures for each: the whole gallery, the hovered
// buttons and the open confirmation. The order inside the loop matters, since each picture builds
// on the state that the one before left behind.
int main(int argc, char** argv)
{
    if (argc > 2)
        qputenv("QT_SCALE_FACTOR", argv[2]); // read once, when the application starts
    QApplication application(argc, argv);
    // Comes before the palette is read below, so the light pictures use the palette the app has
    // after styling.
    style::applyStyle(application);
    // Command line arguments arrive in the local encoding, so they are converted accordingly.
    // Without a folder the pictures go to the current directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Creates missing parent folders as well and accepts a folder that is already there.
    QDir().mkpath(folder);
    // Read before the loop, because its second pass replaces the application's palette.
    const QPalette light = QApplication::palette();
    for (const auto& [scheme, palette] :
         {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), style::darkPalette()}}) {
        // Set before the window is built, so that icons rendered during the build get the colours
        // of this palette.
        QApplication::setPalette(palette);
        QWidget* window = gallery();
        window->show();
        save(window, folder + QStringLiteral("/gallery-%1.png").arg(scheme));
        // The hover of a button and of an icon button, once its animation has run.
        for (auto* hovered : {window->findChild<QAbstractButton*>(QStringLiteral("plain")),
                              window->findChild<QAbstractButton*>(QStringLiteral("Restart"))}) {
            // No leave event follows, so both buttons stay highlighted and appear hovered in the
            // same picture.
            QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), hovered->mapToGlobal(QPointF(4, 4)));
            QApplication::sendEvent(hovered, &enter);
        }
        // Waits for the length of the animation plus 100 ms. qWait keeps the event loop running,
        // without which the animation would not advance; a plain sleep would leave the buttons as
        // they were.
        QTest::qWait(HoverEffect::durationMs + 100);
        // Only the upper left 580 by 200 is saved, where the page head, the row of buttons and the
        // start of the first card are.
        window->grab(QRect(0, 0, 580, 200)).save(folder + QStringLiteral("/hover-%1.png").arg(scheme));
        // The message contains bold tags, so the picture shows how the confirmation treats markup
        // within a text.
        auto* confirmation = new Confirmation(window, {.title = QStringLiteral("„web-frontend“ löschen?"),
                                                       .message = QStringLiteral("Der Container wird entfernt. "
                                                                                 "<b>Volumes</b> bleiben erhalten."),
                                                       .confirm = QStringLiteral("Löschen"),
                                                       .destructive = true});
        // open() does not wait for an answer, so the program goes on and can take the picture
        // while the confirmation is up.
        confirmation->open();
        save(window, folder + QStringLiteral("/sheet-%1.png").arg(scheme));
        // Frees the window and its children, so the second pass starts with a fresh gallery and no
        // confirmation or hover left over.
        delete window;
    }
    // The application's event loop is never entered with exec(); the calls above process the
    // events they need, and the program ends by itself.
    return 0;
}
