// The HTML parser must take any text without crashing or hanging and leave a
// sound tree: every node linked to its parent and its tree, the count of
// nodes right, nesting bounded, and the path of an ordinary element leading
// back to it.
#include "library/dom_tree.h"
#include "library/fuzz/fuzz_input.h"

#include <QtCore/QRegularExpression>

#include <utility>
#include <vector>

namespace {

constexpr int kMaxDepth = 2001; // the parser flattens deeper nesting
constexpr int kPathChecks = 20;

// Paths number siblings by their exact tag while lookups ignore case, so a
// node with a sibling whose tag differs only in case has no usable path.
bool plain_element(const TDomTreeNode *node)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    if ((node->TypeTag() != QLatin1String("<%s>") && node->TypeTag() != QLatin1String("<%s/>")) ||
        !name.match(node->Tag()).hasMatch())
        return false;
    const TChildList &siblings = node->Parent()->Child();
    for (int i = 0; i < siblings.Count(); ++i) {
        const QString &tag = siblings.Get(i)->Tag();
        if (tag != node->Tag() && tag.compare(node->Tag(), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// Whether the node and all its ancestors are ordinary elements, so that
// their path is one the path reader can take.
bool plain_path(const TDomTreeNode *node)
{
    for (; node && node->Parent(); node = node->Parent())
        if (!plain_element(node))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t mode;
    const QString html = fuzz_text(data, size, mode);

    TDomTree tree;
    try {
        tree.RootNode()->RunParse(html);
    } catch (const EkqDomError &) {
        // Text without any tag, or an expression that hit its limit.
    }
    // A second parse into the same tree adds to it.
    if (mode & 2) {
        try {
            tree.RootNode()->RunParse(html);
        } catch (const EkqDomError &) {
        }
    }

    int nodes = 0;
    int path_checks = 0;
    std::vector<std::pair<const TDomTreeNode *, int>> stack{{tree.RootNode(), 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        fuzz_check(depth <= kMaxDepth);
        fuzz_check(node->Owner() == &tree);
        for (int i = 0; i < node->Child().Count(); ++i) {
            const TDomTreeNode *child = node->Child().Get(i);
            fuzz_check(child->Parent() == node);
            stack.emplace_back(child, depth + 1);
            ++nodes;
        }
        if (node != tree.RootNode() && path_checks < kPathChecks && plain_path(node)) {
            ++path_checks;
            const QString path = node->GetXPath(false);
            fuzz_check(path.startsWith(QLatin1String("./")));
            TNodeList found;
            QStringList values;
            tree.RootNode()->FindXPath(path.mid(1), found, values);
            fuzz_check(found.contains(const_cast<TDomTreeNode *>(node)));
        }
    }
    fuzz_check(nodes == tree.Count());

    // Lookups over whatever came out.
    TNodeList all;
    tree.RootNode()->FindTagOfIndex(QStringLiteral("p"), 0, true, all);
    if (!all.isEmpty()) {
        all.first()->GetTextValue(0);
        all.first()->GetComment(0);
        all.first()->GetXPath(true);
    }
    return 0;
}
