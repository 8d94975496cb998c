#include "platform/html/HtmlEngineModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include "platform/base/DebugMsg.h"

namespace kal {

namespace {

// A broken installation: said in the trace and on stderr.
void SayNotLoaded(const QString& why) {
    DebugMsg(("HtmlView: " + why + "; web pages stay empty").toStdString());
    qWarning("%s; web pages stay empty", qPrintable(why));
}

HtmlEngineFactory* Load() {
    const QStringList candidates =
        HtmlEngineModuleCandidates(QCoreApplication::applicationDirPath());
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile()) continue;
        // The loader is let go of: the module stays loaded for the life of the program.
        QPluginLoader loader(path);
        if (auto* factory = qobject_cast<HtmlEngineFactory*>(loader.instance())) return factory;
        SayNotLoaded(QStringLiteral("the web engine module %1 does not load: %2")
                         .arg(path, loader.errorString()));
        return nullptr;
    }
    SayNotLoaded(QStringLiteral("no web engine module in %1").arg(candidates.join(u", ")));
    return nullptr;
}

}  // namespace

QStringList HtmlEngineModuleCandidates(const QString& programFolder) {
    QStringList paths;
    for (const char* folder : {".", "../lib", "../bin"}) {
        paths << QDir::cleanPath(programFolder + u'/' + QLatin1String(folder) + u'/' +
                                 QLatin1String(kHtmlEngineModuleName));
    }
    paths.removeDuplicates();  // a program folder named bin
    return paths;
}

HtmlEngineFactory* LoadHtmlEngine() {
    static HtmlEngineFactory* const factory = Load();
    return factory;
}

}  // namespace kal
