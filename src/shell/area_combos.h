#pragma once
// The shared list fillers of the common module paComGen: areas and taxpayers into combo boxes
// (item data = the row's number as a 32-bit integer), from the lists db reads.
#include <QString>

class QComboBox;

namespace db {
class Connection;
}

// Fills `combo` with the areas (all when parentArea is 0, else the children of parentArea),
// each shown with "   -  " and its parent's name when showParents is set and it has a parent;
// "<TUTTE>" (number 0) first when withAll is set. The previously selected area is selected
// again, which raises the combo's selection-changed signal. `conn` is the connection to query
// (normally DbConn); null: the combo is only emptied (and gets "<TUTTE>"); a connection that is
// not open fails its query, which goes to the error report.
// Failures go to the error report; Retry, Ignore and Abort are followed.
void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll, db::Connection* conn);

// Fills `combo` with the taxpayers' fiscal codes (number = ContribuenteCodice) and appends
// each listed taxpayer's name and ";" to `names` ("TUTTE;" first when withAll is set), so that
// the names split at ";" line up with the items.
void LeggCFis(QComboBox* combo, bool withAll, QString& names, db::Connection* conn);

// The same fillers on the program-wide connection DbConn.
void LeggAree(QComboBox* combo, qint32 parentArea, bool showParents, bool withAll);
void LeggCFis(QComboBox* combo, bool withAll, QString& names);
