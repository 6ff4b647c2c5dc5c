// put_KORVALIS-cli prepare: the export run of the "Prepara File" window, unattended. The window
// itself does the work (off screen): the area is chosen in its combo, the archives are ticked in
// its list, and the command line answers the selection window.
#include "command.h"
#include "configured_start.h"
#include "console_interaction.h"

#include "export/frm_prep.h"
#include "export/selection.h"
#include "shell/config.h"
#include "shell/par_inizio.h"

#include <QComboBox>
#include <QDate>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli prepare");

// The ranges as the command line gives them, checked the way the selection window checks them.
class ArgumentSelection : public exportprep::DocumentSelection {
public:
    exportprep::SelectionRanges ranges;
    bool activityGiven = false, registerGiven = false;
    ConsoleInteraction* console = nullptr;

    std::optional<exportprep::SelectionRanges> choose(bool activity, bool registerNo, bool) override
    {
        if ((activityGiven || registerGiven) && !(activity && registerNo))
            console->info(QStringLiteral("%1: the activity and register ranges apply only to one archive whose "
                                         "table has num_attiva and num_registro; not applied")
                              .arg(kName));
        return ranges;
    }
};

void help(ConsoleInteraction& console)
{
    console.info(QStringLiteral(
        "usage: put_KORVALIS-cli prepare [--area NAME] [--archive NAME]... [--dates FROM TO]\n"
        "                                [--protocols FROM TO] [--activities FROM TO] [--registers FROM TO]\n"
        "Copies the documents of the chosen archives into the export folder of the configuration\n"
        "(put_KORVALIS-cli --help says which file), each with its XML metadata file.\n"
        "  --area NAME          the area as the window lists it (default: <TUTTE>, every area)\n"
        "  --archive NAME       an archive of the area to export, may be repeated (default: all listed)\n"
        "  --dates FROM TO      acquisition days, dd/mm/yyyy, both included (default: today to today)\n"
        "  --protocols FROM TO  protocol numbers (default: 0 to 9999999999)\n"
        "  --activities FROM TO activity numbers (default: 0 to 9; only with one archive)\n"
        "  --registers FROM TO  register numbers (default: 0 to 9; only with one archive)\n"
        "Exit status: 0 when every chosen document was exported, 1 when anything was refused or\n"
        "failed, 2 on a bad command line."));
}

int runPrepare(const QStringList& arguments, ConsoleInteraction& console)
{
    QString area;
    bool areaGiven = false;
    QStringList archives;
    exportprep::SelectionTexts texts;
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    texts.atti[0] = QStringLiteral("0"), texts.atti[1] = QStringLiteral("9");
    texts.regi[0] = QStringLiteral("0"), texts.regi[1] = QStringLiteral("9");
    texts.prot[0] = QStringLiteral("0"), texts.prot[1] = QStringLiteral("9999999999");
    texts.data[0] = today, texts.data[1] = today;
    ArgumentSelection selection;
    selection.console = &console;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto needs = [&](int count) {
            if (i + count >= arguments.size()) {
                console.error(QStringLiteral("%1: %2 needs %3 value(s)").arg(kName, a).arg(count));
                return false;
            }
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help(console);
            return ExitOk;
        }
        QString* pair = nullptr;
        if (a == QLatin1String("--area")) {
            if (!needs(1))
                return ExitUsage;
            area = arguments[++i];
            areaGiven = true;
            continue;
        }
        if (a == QLatin1String("--archive")) {
            if (!needs(1))
                return ExitUsage;
            archives << arguments[++i].trimmed();
            continue;
        }
        if (a == QLatin1String("--dates"))
            pair = texts.data;
        else if (a == QLatin1String("--protocols"))
            pair = texts.prot;
        else if (a == QLatin1String("--activities"))
            pair = texts.atti, selection.activityGiven = true;
        else if (a == QLatin1String("--registers"))
            pair = texts.regi, selection.registerGiven = true;
        if (!pair) {
            console.error(QStringLiteral("%1: unknown argument \"%2\"").arg(kName, a));
            return ExitUsage;
        }
        if (!needs(2))
            return ExitUsage;
        pair[0] = arguments[++i];
        pair[1] = arguments[++i];
    }
    QString problem;
    const std::optional<exportprep::SelectionRanges> ranges = exportprep::convertSelection(texts, &problem);
    if (!ranges) {
        console.error(QStringLiteral("%1: %2").arg(kName, problem));
        return ExitUsage;
    }
    selection.ranges = *ranges;

    if (!openConfiguredDatabase(kName, console))
        return ExitFailed;

    int status = ExitOk;
    {
        exportprep::frmPrep window(nullptr, nullptr, &selection);
        QComboBox* combo = window.cmbFlds2;
        int item = 0;  // <TUTTE>
        if (areaGiven) {
            item = -1;
            for (int k = 0; k < combo->count(); ++k) {
                const QString text = combo->itemText(k);
                if (text == area || text.section(QStringLiteral("   -  "), 0, 0) == area) {
                    item = k;
                    break;
                }
            }
            if (item < 0) {
                QStringList known;
                for (int k = 1; k < combo->count(); ++k)
                    known << combo->itemText(k);
                console.error(QStringLiteral("%1: no area \"%2\"; areas: %3").arg(kName, area, known.join(", ")));
                ClosBase();
                return ExitUsage;
            }
        }
        if (combo->currentIndex() == item)
            window.CariList();
        else
            combo->setCurrentIndex(item);  // loads the list, as choosing it does

        QStringList missing = archives;
        for (exportprep::ArchExpo& a : window.aArch) {
            const bool chosen = archives.isEmpty() || archives.contains(a.Archivio.trimmed());
            a.bSelez = chosen;
            if (chosen)
                missing.removeAll(a.Archivio.trimmed());
        }
        if (!missing.isEmpty()) {
            console.error(QStringLiteral("%1: not listed in the area: %2").arg(kName, missing.join(", ")));
            ClosBase();
            return ExitUsage;
        }
        int ticked = 0;
        for (const exportprep::ArchExpo& a : window.aArch)
            ticked += a.bSelez ? 1 : 0;

        window.cmdPrep_Click();
        const exportprep::RunTotals& t = window.lastTotals();
        console.info(QStringLiteral("prepare: %1 archive(s) ticked, %2 exported, %3 document(s) exported, "
                                    "%4 copy failure(s), %5 row(s) without protocol, %6 refused, %7 error(s)")
                         .arg(ticked)
                         .arg(t.archives)
                         .arg(t.exported)
                         .arg(t.copyFailures)
                         .arg(t.missingProtocol)
                         .arg(t.refused)
                         .arg(t.errors));
        const bool finished = window.lastOutcome() == exportprep::ExportRun::Outcome::Finished;
        if (!finished || t.failed() || t.missingProtocol > 0 || t.refused > 0)
            status = ExitFailed;
    }
    ClosBase();
    return status;
}

const CommandRegistration registration{
    {"prepare", "copy the chosen documents into the export folder with their XML metadata files", &runPrepare}};

} // namespace

} // namespace cli
