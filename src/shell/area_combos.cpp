#include "shell/area_combos.h"

#include "db/archive_lists.h"
#include "db/connection.h"
#include "db/program_connection.h"
#include "platform/interaction.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {

qint32 selectedNumber(const QComboBox* combo) { return combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0; }

// Adds an item without letting the combo select it on its own (an empty combo selects the
// first item it gets, and only the filler's own choice may raise the selection signal).
int addItem(QComboBox* combo, const QString& text, qint32 number)
{
    const QSignalBlocker quiet(combo);
    const int previous = combo->currentIndex();
    combo->addItem(text, QVariant::fromValue<qint32>(number));
    if (combo->currentIndex() != previous)
        combo->setCurrentIndex(previous);
    return combo->count() - 1;
}

void setNumber(QComboBox* combo, int item, qint32 number)
{
    combo->setItemData(item, QVariant::fromValue<qint32>(number));
}

void emptyCombo(QComboBox* combo)
{
    const QSignalBlocker quiet(combo);
    combo->clear();
}

} // namespace

void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll, db::Connection* conn)
{
    const qint32 remembered = selectedNumber(combo);
    emptyCombo(combo);
    if (withAll)
        addItem(combo, QStringLiteral("<TUTTE>"), 0);
    db::readAreas(platform::interaction(), conn, parentArea, showParents, [&](const db::AreaItem& area) {
        const int item = addItem(combo, area.text, 0);
        if (!area.numbered)
            return;
        setNumber(combo, item, area.id);
        if (area.id == remembered)
            combo->setCurrentIndex(item); // raises the selection-changed signal
    });
}

void LeggCFis(QComboBox* combo, bool withAll, QString& names, db::Connection* conn)
{
    const qint32 remembered = selectedNumber(combo);
    emptyCombo(combo);
    if (withAll) {
        addItem(combo, QStringLiteral("<TUTTE>"), 0);
        names = QStringLiteral("TUTTE;");
    }
    // Item and name go in together, so the names stay aligned with the items.
    db::readTaxpayers(platform::interaction(), conn, [&](const db::TaxpayerItem& payer) {
        const int item = addItem(combo, payer.code, 0);
        if (payer.numbered) {
            setNumber(combo, item, payer.id);
            if (payer.id == remembered)
                combo->setCurrentIndex(item);
        }
        names += payer.name + QLatin1Char(';');
    });
}

void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll)
{
    LeggAree(combo, parentArea, showParents, withAll, db::DbConn());
}

void LeggCFis(QComboBox* combo, bool withAll, QString& names) { LeggCFis(combo, withAll, names, db::DbConn()); }
