// Where the web engine module is looked for, seen from copies of a small
// program outside the build tree: only beside the program, never in the tree
// it was built in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "DocumentEngineLoader.h"

namespace {

const QString kModuleName = QStringLiteral(ENGINE_FILE_NAME);

// The files the probe program lists when run from program.
QStringList triedBy(const QString& program) {
  QProcess probe;
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(program, {});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " did not run to its end";
    return {};
  }
  return QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

struct Layout {
  const char* name;
  const char* programFolder;  // under the copy's root
  const char* moduleFolder;   // where that layout keeps the module
};

void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class EnginePaths : public ::testing::TestWithParam<Layout> {};

TEST_P(EnginePaths, LieUnderTheProgramsParentAndFindTheLayoutsModule) {
  const Layout& c = GetParam();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString base = QDir(root.path()).canonicalPath();
  const QString programDir = base + '/' + c.programFolder;
  const QString moduleFile = base + '/' + c.moduleFolder + '/' + kModuleName;
  ASSERT_TRUE(QDir().mkpath(programDir));
  ASSERT_TRUE(QDir().mkpath(base + '/' + c.moduleFolder));
  const QString program = programDir + QStringLiteral("/probe");
  ASSERT_TRUE(QFile::copy(
      QCoreApplication::applicationDirPath() + QStringLiteral("/platform_engine_paths_probe"),
      program));
  QFile module(moduleFile);
  ASSERT_TRUE(module.open(QIODevice::WriteOnly));
  module.close();

  const QStringList tried = triedBy(program);
  ASSERT_FALSE(tried.isEmpty());
  EXPECT_TRUE(tried.contains(moduleFile)) << tried.join(' ').toStdString();
  for (const QString& file : tried) {
    EXPECT_TRUE(file.startsWith(base + '/')) << file.toStdString();
    EXPECT_EQ(file, QDir::cleanPath(file)) << "not a plain absolute path";
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, EnginePaths,
                         ::testing::Values(Layout{"Installed", "bin", "lib/zivazedo-filemanager"},
                                           Layout{"ProgramOfABuildTree", "app", "platform"},
                                           Layout{"TestOfABuildTree", "tests", "platform"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tests themselves find this build's module beside them.
TEST(EnginePathsHere, IncludeThisBuildsModule) {
  const QStringList tried = DefaultDocumentEngineModules();
  const QString built = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../platform/") + kModuleName);
  ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
  EXPECT_TRUE(tried.contains(built)) << tried.join(' ').toStdString();
}

}  // namespace
