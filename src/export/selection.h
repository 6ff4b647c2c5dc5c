#pragma once
// What the export run asks of whoever chooses the document ranges: the selection window for
// the export window, the command-line arguments for the batch command.
#include <QDate>
#include <QString>
#include <optional>

namespace exportprep {

// The ranges a confirmed selection gives; the defaults are the selection window's start values
// (both dates are set to today when it opens).
struct SelectionRanges {
    qint16 aini = 0, afin = 9;            // activity numbers
    qint16 rini = 0, rfin = 9;            // register numbers
    double pini = 0, pfin = 9999999999.0; // protocol numbers
    QDate dini, dfin;                     // acquisition days, bounds included
};

class DocumentSelection {
public:
    virtual ~DocumentSelection() = default;
    // Asks for the ranges; which of them may be used is told by the three flags. Returns the
    // ranges when confirmed, nothing when cancelled.
    virtual std::optional<SelectionRanges> choose(bool activity, bool registerNo, bool protocol) = 0;
};

// The texts of the selection window's eight boxes, left box then right box of each frame.
struct SelectionTexts {
    QString atti[2], regi[2], prot[2], data[2];
};

// Converts the texts into ranges. On failure `error` gets a message for the user and `box`
// names the offending box ("txtAtti0", "txtData1", ...), and nothing is returned.
std::optional<SelectionRanges> convertSelection(const SelectionTexts& texts, QString* error = nullptr,
                                                QString* box = nullptr);

// A date typed as dd/mm/yyyy (the box's shown form) or as eight digits ddmmyyyy.
QDate parseDay(const QString& text);

} // namespace exportprep
