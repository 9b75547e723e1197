#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>

#include "core/settings/HistoryPane.h"
#include "core/settings/LanguagesPane.h"
#include "core/settings/VocabularyPane.h"
#include "data/StatsPane.h"

namespace nelvo {

class Settings;

/// The placement pane for QML: three cards, each with where the pill sits on a miniature screen.
class PlacementModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)

  public:
    explicit PlacementModel(Settings& settings, QObject* parent = nullptr);
    QVariantList cards() const;
    Q_INVOKABLE void choose(const QString& raw);

  Q_SIGNALS:
    void changed();

  private:
    Settings& settings_;
};

/// The languages pane for QML.
class LanguagesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList languages READ languages NOTIFY changed)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY changed)
    Q_PROPERTY(QVariantList models READ models NOTIFY changed)
    Q_PROPERTY(QVariantMap languageModel READ languageModel NOTIFY changed)
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY changed)

  public:
    LanguagesModel(MainLoop& loop, Settings& settings, ModelStore& store, ModelDownloads& downloads,
                   QObject* parent = nullptr);
    LanguagesPane& pane() { return pane_; }
    QVariantList languages() const;
    QString downloadError() const;
    QVariantList models() const;
    QVariantMap languageModel() const;
    bool automatic() const { return pane_.downloadsAutomatically(); }
    void setAutomatic(bool on) { pane_.setDownloadsAutomatically(on); }
    Q_INVOKABLE void set(const QString& code, bool on);
    Q_INVOKABLE void download(const QString& code);
    Q_INVOKABLE void cancelDownload() { pane_.cancelDownload(); }
    Q_INVOKABLE void downloadModel(const QString& name) { pane_.downloadModel(name.toStdString()); }
    Q_INVOKABLE void removeModel(const QString& name) { pane_.removeModel(name.toStdString()); }
    Q_INVOKABLE void downloadLanguageModel() { pane_.downloadLanguageModel(); }

  Q_SIGNALS:
    void changed();

  private:
    LanguagesPane pane_;
    Connection paneChanged_;
};

/// The vocabulary pane for QML.
class VocabularyModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList terms READ terms NOTIFY changed)
    Q_PROPERTY(QVariantList corrections READ corrections NOTIFY changed)
    Q_PROPERTY(bool learnFromEdits READ learnFromEdits NOTIFY changed)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY changed)
    Q_PROPERTY(QStringList previewLines READ previewLines NOTIFY changed)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY changed)

  public:
    /// `pickFile` asks the user for a dictionary file; an empty answer means none was picked.
    VocabularyModel(Vocabulary& vocabulary, Settings& settings, std::function<QString()> pickFile,
                    QObject* parent = nullptr);
    VocabularyPane& pane() { return pane_; }

    QStringList terms() const;
    QVariantList corrections() const;
    bool learnFromEdits() const { return pane_.learnFromEdits(); }
    bool hasPreview() const { return pane_.wisprPreview().has_value(); }
    /// The preview: the found line, each list's title and items, the skipping line.
    QStringList previewLines() const;
    /// The last failure or the last import's count.
    QString importMessage() const;

    Q_INVOKABLE void reload() { pane_.reload(); }
    Q_INVOKABLE void addTerm(const QString& term) { pane_.addTerm(term.toStdString()); }
    Q_INVOKABLE void removeTerm(const QString& term) { pane_.removeTerm(term.toStdString()); }
    Q_INVOKABLE bool canAdd(const QString& heard, const QString& correct) const;
    Q_INVOKABLE void addCorrection(const QString& heard, const QString& correct);
    Q_INVOKABLE void removeCorrection(const QString& heard);
    Q_INVOKABLE void setLearnFromEdits(bool on) { pane_.setLearnFromEdits(on); }
    Q_INVOKABLE void lookForDictionary() { pane_.lookForDictionary(); }
    Q_INVOKABLE void pickDictionary();
    Q_INVOKABLE void importPreview() { pane_.importPreview(); }
    Q_INVOKABLE void cancelPreview() { pane_.cancelPreview(); }

  Q_SIGNALS:
    void changed();

  private:
    VocabularyPane pane_;
    std::function<QString()> pickFile_;
    Connection paneChanged_;
};

/// The statistics pane for QML: the figures of `StatsPane`, read again each time it is shown.
class StatsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saved READ saved NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QVariantList altogether READ altogether NOTIFY changed)
    Q_PROPERTY(QVariantList lately READ lately NOTIFY changed)

  public:
    explicit StatsModel(Database& database, QObject* parent = nullptr);
    QString saved() const;
    QString explanation() const;
    QVariantList altogether() const;
    QVariantList lately() const;
    Q_INVOKABLE void shown();

  Q_SIGNALS:
    void changed();

  private:
    Database& database_;
    StatsPane pane_;
};

/// The history pane for QML.
class HistoryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(bool confirmingClear READ confirmingClear NOTIFY changed)
    Q_PROPERTY(QString clearButton READ clearButton NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString editedText READ editedText NOTIFY changed)
    Q_PROPERTY(QStringList lessonLines READ lessonLines NOTIFY changed)
    Q_PROPERTY(QString learnButton READ learnButton NOTIFY changed)
    Q_PROPERTY(bool canLearn READ canLearn NOTIFY changed)

  public:
    HistoryModel(HistoryPane::Parts parts, Settings& settings, QObject* parent = nullptr);
    HistoryPane& pane() { return pane_; }

    QVariantList rows() const;
    QString query() const;
    QString emptyLine() const;
    QString footer() const;
    bool confirmingClear() const { return pane_.confirmingClear(); }
    QString clearButton() const;
    bool editing() const { return pane_.editing().has_value(); }
    QString editedText() const;
    QStringList lessonLines() const;
    QString learnButton() const;
    bool canLearn() const { return pane_.canLearn(); }

    Q_INVOKABLE void shown() { pane_.shown(); }
    Q_INVOKABLE void setQuery(const QString& query) { pane_.setQuery(query.toStdString()); }
    Q_INVOKABLE void copy(qint64 id) { pane_.copy(id); }
    Q_INVOKABLE void remove(qint64 id) { pane_.remove(id); }
    Q_INVOKABLE void fix(qint64 id) { pane_.fix(id); }
    Q_INVOKABLE void askToClear() { pane_.askToClear(); }
    Q_INVOKABLE void confirmClear() { pane_.confirmClear(); }
    Q_INVOKABLE void keep() { pane_.keep(); }
    Q_INVOKABLE void setEditedText(const QString& text);
    Q_INVOKABLE void learn() { pane_.learn(); }
    Q_INVOKABLE void done() { pane_.done(); }

  Q_SIGNALS:
    void changed();

  private:
    Settings& settings_;
    HistoryPane pane_;
    Connection paneChanged_;
    Connection fixLast_;
};

}  // namespace nelvo
