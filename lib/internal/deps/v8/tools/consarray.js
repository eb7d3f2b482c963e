// A list built from appended arrays without copying them: the profile adds
// one array of stack addresses per tick and walks them all once at the end.

export class ConsArray {
  constructor() {
    this.tail_ = new ConsArrayCell(null, null);
    this.currCell_ = this.tail_;
    this.currCellPos_ = 0;
  }

  concat(arr) {
    if (arr.length > 0) {
      this.tail_.data = arr;
      this.tail_ = this.tail_.next = new ConsArrayCell(null, null);
    }
  }

  atEnd() {
    return this.currCell_ === null || this.currCell_.data === null ||
      this.currCellPos_ >= this.currCell_.data.length;
  }

  next() {
    const result = this.currCell_.data[this.currCellPos_++];
    if (this.currCellPos_ >= this.currCell_.data.length) {
      this.currCell_ = this.currCell_.next;
      this.currCellPos_ = 0;
    }
    return result;
  }
}

class ConsArrayCell {
  constructor(data, next) {
    this.data = data;
    this.next = next;
  }
}
