#pragma once
// A tree of nodes read from HTML that may be malformed or hostile: parsing
// never fails on bad markup, it records warnings in ParseErr instead.

#include "core/arrays.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TDomTree;
class TDomTreeNode;

// Raised for text without any tag, a malformed attribute filter or XPath.
class EkqDomError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Children of a node in document order; the node owns them.
class TChildList
{
public:
    int Count() const { return int(m_items.size()); }
    TDomTreeNode *Get(int index) const { return m_items.at(size_t(index)).get(); }
    void Add(std::unique_ptr<TDomTreeNode> node) { m_items.push_back(std::move(node)); }
    // Moves every child to the end of out.
    void TakeAll(std::vector<std::unique_ptr<TDomTreeNode>> &out)
    {
        for (auto &item : m_items)
            out.push_back(std::move(item));
        m_items.clear();
    }

private:
    std::vector<std::unique_ptr<TDomTreeNode>> m_items;
};

// Nodes found by a lookup; owns nothing.
class TNodeList : public QList<TDomTreeNode *>
{
public:
    TDomTreeNode *Get(int index) const { return at(index); }
};

// One XPath step.
struct TPrmRec {
    QString TagName;
    qint32 ind = 0; // 0 = any
    QString Attr;
    bool AnyLevel = false;
};

class TPrmRecList : public QList<TPrmRec>
{
public:
    const TPrmRec &Get(int index) const { return at(index); }
};

class TDomTreeNode
{
public:
    // Stores the fields and counts the node in hOwner; the caller adds it to
    // hParent's children. hParent is null only for the root.
    TDomTreeNode(TDomTree *hOwner, TDomTreeNode *hParent, const QString &hTag, const QString &hAttrTxt,
                 std::unique_ptr<TkqDict> hAttr, const QString &hTypeTag, const QString &hText);
    ~TDomTreeNode();
    TDomTreeNode(const TDomTreeNode &) = delete;
    TDomTreeNode &operator=(const TDomTreeNode &) = delete;

    const QString &Tag() const { return fTag; }
    const QString &AttributesTxt() const { return fAttributesTxt; }
    // Null for text nodes, comments, the root and closing nodes of raw-text
    // elements.
    const TkqDict *Attributes() const { return fAttributes.get(); }
    const QString &Text() const { return fText; }
    const QString &TypeTag() const { return fTypeTag; }
    const TChildList &Child() const { return fChild; }
    // The parent node; null for the root, whose parent is the tree.
    TDomTreeNode *Parent() const { return fParent; }
    TDomTree *Owner() const { return fOwner; }

    // Parses HtmlTxt into this node's children. Raises EkqDomError
    // "Input text not contain HTML tags" when the text holds no tag.
    bool RunParse(const QString &HtmlTxt);

    bool FindNode(const QString &hNameTag, qint32 hIndex, const QString &hAttrTxt, bool hAnyLevel,
                  TNodeList &dListNode) const;
    bool FindTagOfIndex(const QString &hNameTag, qint32 hIndex, bool hAnyLevel, TNodeList &dListNode) const;
    bool FindXPath(const QString &hXPathTxt, TNodeList &dListNode, QStringList &dListValue) const;

    QString GetAttrValue(const QString &hAttrName) const;
    QString GetComment(qint32 hIndex) const;
    QString GetTextValue(qint32 hIndex) const;
    QString GetTagName() const;
    QString GetXPath(bool hRelative) const;

private:
    friend class TDomParser;

    bool is_closing() const { return fTypeTag == QLatin1String("</%s>"); }
    bool is_comment() const;
    void FindNodesByAttr(const QString &name, const QString &value, bool any_level, TNodeList &list) const;
    void EvalXPathSteps(const TPrmRecList &steps, int index, int last, TNodeList &found) const;
    QString GetParentPath(bool relative) const;
    QString GetIndexSuffix() const;

    QString fTag;
    QString fAttributesTxt;
    std::unique_ptr<TkqDict> fAttributes;
    QString fText;
    QString fTypeTag;
    TChildList fChild;
    TDomTreeNode *fParent = nullptr;
    TDomTree *fOwner = nullptr;
    int fDepth = 0;
};

class TDomTree
{
public:
    TDomTree();
    ~TDomTree();
    TDomTree(const TDomTree &) = delete;
    TDomTree &operator=(const TDomTree &) = delete;

    // Nodes created after the root.
    qint32 Count() const { return FCount; }
    // Warnings of every parse, in order; never cleared.
    QStringList &ParseErr() { return fParseErr; }
    const QStringList &ParseErr() const { return fParseErr; }
    TDomTreeNode *RootNode() const { return fRootNode.get(); }

private:
    friend class TDomTreeNode;
    friend class TDomParser;

    qint32 FCount = 0;
    QStringList fParseErr;
    std::unique_ptr<TDomTreeNode> fRootNode;
};

// Visits the node's descendants in document order (a node, then its
// children), with a stack rather than recursion, whatever the nesting.
template <class Visit>
void visit_dom_nodes(const TDomTreeNode *root, Visit &&visit)
{
    std::vector<const TDomTreeNode *> stack;
    auto push_children = [&stack](const TDomTreeNode *node) {
        for (int c = node->Child().Count() - 1; c >= 0; --c)
            stack.push_back(node->Child().Get(c));
    };
    push_children(root);
    while (!stack.empty()) {
        const TDomTreeNode *node = stack.back();
        stack.pop_back();
        push_children(node);
        visit(node);
    }
}

// One node of parsed HTML as the HTML readers take it: the tag in lower case
// ("/p" for a closing one) and the text that follows it, entities decoded and
// control characters dropped.
struct TkqHtmlNode {
    const TDomTreeNode *node = nullptr;
    QString tag;
    QString text;
};

// Parses html into tree; false when the parser gives up on it.
bool parse_html(TDomTree &tree, const QString &html);

// The node as the walk below hands it on.
TkqHtmlNode html_node_of(const TDomTreeNode *node);

// The raw text after ">" of a tag the parser could not take apart (its text
// ran into the tag); nullopt for any other node.
std::optional<QString> unparsed_tag_text(const TkqHtmlNode &node);

// The HTML readers' one walk: every node of html in document order; false,
// with nothing visited, when the parser gives up.
template <class Visit>
bool visit_html_nodes(const QString &html, Visit &&visit)
{
    TDomTree tree;
    if (!parse_html(tree, html))
        return false;
    visit_dom_nodes(tree.RootNode(), [&visit](const TDomTreeNode *node) { visit(html_node_of(node)); });
    return true;
}
