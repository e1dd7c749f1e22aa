#pragma once

// The middle column of the dashboard: the header of the selected section (its icon and title,
// and for a resource section with the VM running the buttons "Erstellen / herunterladen" and
// "Aktualisieren"), the banner of a delayed refresh, a divider, and the section's page.
//
// Which page a section shows, first rule that matches: "Runtime", "Backups", "Mac-Freigaben" and
// "Befehle" their own pages at all times; any other section the placeholder "Runtime ist
// gestoppt" while the VM is not running; "Builds" the build history; the four resource sections
// the resource list. The pages are made by the table in section_page.cpp, a new one each time its
// section is entered, except the resource list, which stays on screen while the section moves
// among the resource sections. While the engine is in maintenance the column is disabled except
// on "Backups".

#include <QPointer>
#include <QWidget>

#include <string>
#include <string_view>

#include "app/dashboard/logic/dashboard_model.h"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace qb {

class DashboardIcon;

// A section's colour: the named hue of the style's table, the accent colour for `accent`.
QColor sectionTint(std::string_view key);

// The rule under a column's header.
QWidget* dividerLine(QWidget* parent);

class SectionPage : public QWidget {
    Q_OBJECT

public:
    SectionPage(DashboardModel& model, QWidget* parent = nullptr);

    // The page on screen (the stopped placeholder included).
    QWidget* page() const { return page_; }
    QLabel* title() const { return title_; }
    DashboardIcon* icon() const { return icon_; }
    QAbstractButton* createButton() const { return create_; }
    QAbstractButton* refreshButton() const { return refresh_; }
    // The banner of a delayed refresh; hidden while there is none.
    QWidget* banner() const { return banner_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBanner();
    void follow();
    void tint();
    void showHeader();
    void showBanner();
    void showPage();
    void showEnabled();

    DashboardModel& model_;
    DashboardIcon* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* create_ = nullptr;
    QAbstractButton* refresh_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerSymbol_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QVBoxLayout* pageHolder_;
    QPointer<QWidget> page_;
    // What the page on screen was made for: the maker's section, or "" for the stopped placeholder.
    std::string pageSection_;
};

} // namespace qb
