// A record list and a selection view over it, built the way a selection
// arrives: records appended to the list, each node appended to the view.
#ifndef RECDB_TESTS_LISTING_SELECTION_FIXTURE_H_
#define RECDB_TESTS_LISTING_SELECTION_FIXTURE_H_

#include <string>
#include <vector>

#include "datalist/datalist.h"
#include "slist/slist.h"
#include "strec/strec.h"
#include "tests/support/record_builder.h"

class Selection {
 public:
  ~Selection() { view.Clean(); }

  // `info` null: the record has no info text.
  void Add(const char* name, int group, int ratingNum, int ratingDen, const char* info = nullptr) {
    view.AddToTail(records.AddToTail(Record(name, group, ratingNum, ratingDen, info)));
  }

  // The names along the view, head.next first.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const SLElm* node = view.head.next; node != &view.head; node = node->next) {
      names.emplace_back(node->elm->data.name);
    }
    return names;
  }

  DataList records;
  SList view;
};

#endif  // RECDB_TESTS_LISTING_SELECTION_FIXTURE_H_
