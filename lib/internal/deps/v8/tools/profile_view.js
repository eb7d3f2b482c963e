// Turns a call tree into the nodes a printed view walks: every node with
// its ticks, the share of its parent's ticks and its children heaviest
// first.

export class ProfileView {
  constructor(head) {
    this.head = head;
  }
}

export class ProfileViewNode {
  constructor(name, ticks, parentTicks, depth) {
    this.name = name;
    this.ticks = ticks;
    this.parentTicks = parentTicks;
    this.depth = depth;
    this.children = [];
  }

  // Percent of the parent's ticks (of all ticks at the first level).
  parentPercent() {
    return this.parentTicks > 0 ? this.ticks * 100 / this.parentTicks : 0;
  }
}

function byTicksThenName(a, b) {
  return b.ticks - a.ticks || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

export class ViewBuilder {
  // keep(node) decides whether a call tree node enters the view.
  buildView(callTree, totalTicks, keep = () => true) {
    callTree.computeTotalWeights();
    const head = new ProfileViewNode('', totalTicks, totalTicks, -1);
    const work = [[callTree.getRoot(), head]];
    while (work.length > 0) {
      const [treeNode, viewNode] = work.pop();
      for (const child of treeNode.children.values()) {
        if (!keep(child)) continue;
        const parentTicks = viewNode.depth < 0 ? totalTicks : viewNode.ticks;
        const node = new ProfileViewNode(child.label, child.totalWeight,
                                         parentTicks, viewNode.depth + 1);
        viewNode.children.push(node);
        work.push([child, node]);
      }
    }
    const sortStack = [head];
    while (sortStack.length > 0) {
      const node = sortStack.pop();
      node.children.sort(byTicksThenName);
      for (const child of node.children) sortStack.push(child);
    }
    return new ProfileView(head);
  }
}
