/*
 * Fills combo boxes with the areas and taxpayers read from the catalogue and builds the document
 * folder name of a record. Each fill remembers the number of the current choice, empties the combo
 * without signals, optionally adds an "<TUTTE>" item numbered 0, then walks the query row by row
 * with every database step run through RunStep, so a failure is reported and a row or step can be
 * skipped. Items are added silently and numbered afterwards; only a row whose number equals the
 * remembered one is selected, which is the one point where the selection signal is raised. The
 * overloads without a connection use db::DbConn().
 */
#include "db/area_lists.h"

#include "db/connection.h"
#include "db/db_errors.h"
#include "db/program_connection.h"
#include "db/queries.h"
#include "shell/error_report.h"

#include <QComboBox>
#include <QDir>
#include <QSignalBlocker>
#include <cmath>

namespace {

// A combo with no current item (index -1) counts as number 0, the same number as the "<TUTTE>"
// item.
qint32 selectedNumber(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
}

// Adds an item without letting the combo select it on its own (an empty combo selects the
// first item it gets, and only the filler's own choice may raise the selection signal).
int addItem(QComboBox* combo, const QString& text, qint32 number)
{
    // The blocker lasts to the end of the function, so both the automatic selection and the
    // restore below stay silent.
    const QSignalBlocker quiet(combo);
    const int previous = combo->currentIndex();
    combo->addItem(text, QVariant::fromValue<qint32>(number));
    if (combo->currentIndex() != previous)
        combo->setCurrentIndex(previous);
    // The new item is the last one, so its index is count - 1; callers use it to set the number
    // once the row's ID is read.
    return combo->count() - 1;
}

void setNumber(QComboBox* combo, int item, qint32 number)
{
    combo->setItemData(item, QVariant::fromValue<qint32>(number));
}

void emptyCombo(QComboBox* combo)
{
    // Clearing would otherwise raise the selection signal as the current item disappears.
    const QSignalBlocker quiet(combo);
    combo->clear();
}

} // namespace

void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll, db::Connection* conn)
{
    const QString module = QStringLiteral("gaComGen");
    const QString routine = QStringLiteral("LeggAree");

    // Read before the combo is emptied, so the same area can be selected again after the refill.
    const qint32 remembered = selectedNumber(combo);
    emptyCombo(combo);
    if (withAll)
        addItem(combo, QStringLiteral("<TUTTE>"), 0);
    if (!conn)
        return;

    db::Recordset rs;
    // Without a recordset there is nothing to walk or close.
    if (!RunStep(module, routine, QString(), [&] { rs = conn->query(db::areasQuery(parentArea)); }))
        return;  // nothing to walk

    for (;;) {
        bool atEnd = true;
        // A failed or ignored end-of-rows test stops the walk, as reaching the end does.
        if (!RunStep(module, routine, QString(), [&] { atEnd = rs.eof(); }) || atEnd)
            break;

        bool listed = false;
        QString text;
        db::Value idParent;
        // A row with a null area is not listed; the row is still passed over by the move below.
        RunStep(module, routine, QString(), [&] {
            const db::Value area = rs.field(QStringLiteral("area"));
            listed = !area.isNull();
            if (listed) {
                text = area.toText();
                idParent = rs.field(QStringLiteral("ID_PARENT"));
            }
        });

        if (listed) {
            bool topLevel = true;
            // If this test fails and is ignored, topLevel stays true and the area is listed by its
            // own name.
            RunStep(module, routine, QString(), [&] { topLevel = !showParents || idParent.toInt32() == 0; });
            if (!topLevel) {
                // Ignoring a failed parent lookup lists the area by its own name.
                RunStep(module, routine, QString(), [&] {
                    db::Recordset parent = conn->query(db::parentAreaQuery(idParent.toInt32()));
                    const QString parentName = parent.field(QStringLiteral("AREA")).toText();
                    parent.close();
                    text += QStringLiteral("   -  ") + parentName;
                });
            }

            // The item goes in numbered 0 first, so a failed or ignored ID read leaves it in the
            // list with number 0.
            const int item = addItem(combo, text, 0);
            qint32 id = 0;
            if (RunStep(module, routine, QString(), [&] {
                    id = rs.field(QStringLiteral("ID_AREA")).toInt32();
                    setNumber(combo, item, id);
                })) {
                // Selecting here raises the selection signal for the remembered area only; with
                // several equal IDs the last one stays selected.
                if (id == remembered)
                    combo->setCurrentIndex(item);  // raises the selection-changed signal
            }
        }

        // Ignoring a failed move would walk the same row for ever: stop instead.
        if (!RunStep(module, routine, QString(), [&] { rs.moveNext(); }))
            break;
    }
    rs.close();
}

void LeggCFis(QComboBox* combo, bool withAll, QString& names, db::Connection* conn)
{
    const QString module = QStringLiteral("paComGen");
    const QString routine = QStringLiteral("LeggCFis");

    const qint32 remembered = selectedNumber(combo);
    emptyCombo(combo);
    if (withAll) {
        addItem(combo, QStringLiteral("<TUTTE>"), 0);
        // names holds the taxpayers' names separated by ';', item by item in the combo's order;
        // "TUTTE;" stands for the "<TUTTE>" item.
        names = QStringLiteral("TUTTE;");
    }
    if (!conn)
        return;

    db::Recordset rs;
    if (!RunStep(module, routine, QString(), [&] { rs = conn->query(db::taxpayersQuery()); }))
        return;

    for (;;) {
        bool atEnd = true;
        if (!RunStep(module, routine, QString(), [&] { atEnd = rs.eof(); }) || atEnd)
            break;

        bool listed = false;
        QString code, name;
        RunStep(module, routine, QString(), [&] {
            const db::Value codeValue = rs.field(QStringLiteral("ContribuenteCodFisc"));
            const db::Value nameValue = rs.field(QStringLiteral("ContribuenteDenominazione"));
            listed = !codeValue.isNull() && !nameValue.isNull();
            if (listed) {
                code = codeValue.toText();
                name = nameValue.toText();
            }
        });

        if (listed) {
            // Item and name go in together, so the names stay aligned with the items.
            const int item = addItem(combo, code, 0);
            qint32 id = 0;
            if (RunStep(module, routine, QString(), [&] {
                    id = rs.field(QStringLiteral("ContribuenteCodice")).toInt32();
                    setNumber(combo, item, id);
                })) {
                if (id == remembered)
                    combo->setCurrentIndex(item);
            }
            names += name + QLatin1Char(';');
        }

        if (!RunStep(module, routine, QString(), [&] { rs.moveNext(); }))
            break;
    }
    rs.close();
}

QString CartDocs(const QString& baseFolder, double recordNumber)
{
    // Records 0-499 make group 0, 500-999 group 1; 1234 gives floor(2.468) = 2 and the folder
    // baseFolder + "00000002" + separator.
    const double group = std::floor(recordNumber / 500.0);
    // Rejects NaN, infinity and groups too large for qint64 (whose limit is about 9.22e18) before
    // the cast below.
    if (!std::isfinite(group) || std::fabs(group) >= 9.2e18)
        throw db::overflowError();
    const qint64 n = static_cast<qint64>(group);
    // The magnitude is padded to eight digits and the sign is placed in front, so -1 gives
    // "-00000001" rather than zero padding after a minus sign.
    QString digits = QStringLiteral("%1").arg(n < 0 ? -n : n, 8, 10, QLatin1Char('0'));
    if (n < 0)
        digits.prepend(QLatin1Char('-'));
    return baseFolder + digits + QDir::separator();
}

void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll)
{
    LeggAree(combo, parentArea, showParents, withAll, db::DbConn());
}

void LeggCFis(QComboBox* combo, bool withAll, QString& names)
{
    LeggCFis(combo, withAll, names, db::DbConn());
}
