/*
 * Turns the eight texts of the selection window into typed ranges. Activity and register bounds
 * must be 16-bit integers, protocol bounds must be numbers written only with digits and signs, and
 * days are read by parseDay. The checks run box by box and stop at the first failure, which names
 * its box and carries a message for the user.
 */
#include "export/selection.h"

#include <limits>

namespace exportprep {

namespace {

// The text is trimmed and parsed as an int, and values outside the 16-bit range are rejected, so
// "40000" fails. On failure out is left unchanged.
bool toShort(const QString& text, qint16& out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        return false;
    out = static_cast<qint16>(v);
    return true;
}

bool toDouble(const QString& text, double& out)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Whole numbers only: the boxes accept digits, and a stray "1e5" or "nan" is no number here.
    for (const QChar c : t) {
        if (!c.isDigit() && c != u'-' && c != u'+')
            return false;
    }
    out = t.toDouble(&ok);
    return ok;
}

QString numberError(const QString& label, const QString& frame)
{
    return QStringLiteral("Il campo \"%1\" di %2 deve contenere un numero intero.").arg(label, frame);
}

QString dateError(const QString& label)
{
    return QStringLiteral("Il campo \"%1\" di DATA ACQUISIZIONE deve contenere una data valida "
                          "(gg/mm/aaaa).")
        .arg(label);
}

} // namespace

// The slashed form is tried first. The eight-digit form is tried only for texts of exactly eight
// characters, and an invalid QDate is returned when neither form matches.
QDate parseDay(const QString& text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid() && t.size() == 8)
        d = QDate::fromString(t, QStringLiteral("ddMMyyyy"));
    return d;
}

// error and box may be null, in which case only the empty result reports the failure.
std::optional<SelectionRanges> convertSelection(const SelectionTexts& texts, QString* error, QString* box)
{
    SelectionRanges r;
    auto fail = [&](const QString& message, const QString& name) -> std::optional<SelectionRanges> {
        if (error)
            *error = message;
        if (box)
            *box = name;
        return std::nullopt;
    };
    const QString from = QStringLiteral("Dal N.:"), to = QStringLiteral("Al N.:");
    const QString atti = QStringLiteral("ATTIVITA'"), regi = QStringLiteral("REGISTRO"),
                  prot = QStringLiteral("PROTOCOLLO");
    if (!toShort(texts.atti[0], r.aini))
        return fail(numberError(from, atti), QStringLiteral("txtAtti0"));
    if (!toShort(texts.atti[1], r.afin))
        return fail(numberError(to, atti), QStringLiteral("txtAtti1"));
    if (!toShort(texts.regi[0], r.rini))
        return fail(numberError(from, regi), QStringLiteral("txtRegi0"));
    if (!toShort(texts.regi[1], r.rfin))
        return fail(numberError(to, regi), QStringLiteral("txtRegi1"));
    if (!toDouble(texts.prot[0], r.pini))
        return fail(numberError(from, prot), QStringLiteral("txtProt0"));
    if (!toDouble(texts.prot[1], r.pfin))
        return fail(numberError(to, prot), QStringLiteral("txtProt1"));
    r.dini = parseDay(texts.data[0]);
    if (!r.dini.isValid())
        return fail(dateError(QStringLiteral("Dal:")), QStringLiteral("txtData0"));
    r.dfin = parseDay(texts.data[1]);
    if (!r.dfin.isValid())
        return fail(dateError(QStringLiteral("Al:")), QStringLiteral("txtData1"));
    return r;
}

} // namespace exportprep
