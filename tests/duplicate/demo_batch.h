#pragma once
// The batch companion's tests run a copy of the program with its configuration beside it, on a
// fresh demo whose Windows folders under drive N: are the test's own folder.
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/demo_database.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace duplicatetest {

// A demo of 20 documents in tmp/demo, reached as N: from the product's side.
inline db::DemoResult makeReachableDemo(const QTemporaryDir& tmp)
{
    db::DemoOptions options;
    options.folder = tmp.filePath("demo");
    options.documents = 20;
    db::DemoResult demo = db::makeDemo(options);
    core::storePathMappings(core::mergedPathMappings(core::storedPathMappings(), {{"N:", tmp.path()}}));
    return demo;
}

// A copy of `cli` in tmp/bin with a put_KORVALIS.CFG naming the demo's database; the copy's path
// is put into `copied`.
inline void installCliBesideConfig(const QTemporaryDir& tmp, const QString& cli, const db::DemoResult& demo,
                                   QString* copied)
{
    const QString bin = tmp.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(cli, bin + "/put_KORVALIS-cli"));
    QFile::setPermissions(bin + "/put_KORVALIS-cli", QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    QFile cfg(bin + "/put_KORVALIS.CFG");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(
        ("Demo\r\nRoma\r\n" + demo.databasePath + "\r\n" + demo.exportFolder + "\r\nlocalhost\r\n/\r\nutente\r\n\r\n")
            .toUtf8());
    cfg.close();
    *copied = bin;
}

} // namespace duplicatetest
