#include "cameranames.h"

#include <QHash>

QStringList distinguishableCameraNames(const QStringList &descriptions)
{
    QHash<QString, int> sharing;
    for (const QString &description : descriptions)
        ++sharing[description];

    QHash<QString, int> numbered;
    QStringList names;
    for (const QString &description : descriptions) {
        if (sharing.value(description) < 2)
            names.append(description);
        else
            names.append(QStringLiteral("%1 (%2)").arg(description).arg(++numbered[description]));
    }
    return names;
}
