// Reading R's named lists, as the R code hands its layout, settings and
// state over: elements by name, each of the type and length it is read as,
// and the data layout as the core's cure_data. A list that does not fit
// ends in an R error naming the element; nothing is allocated before.
#ifndef CURESAMPLER_R_LISTS_H
#define CURESAMPLER_R_LISTS_H

#include <Rinternals.h>

#include <initializer_list>
#include <utility>

#include "curesampler.h"

namespace r_lists {

// Element `name` of the list, or nullptr when it has none.
SEXP find_element(SEXP list, const char* name);

// Element `name` of the list; an R error naming `what` when it has none.
SEXP element(SEXP list, const char* name, const char* what = "layout");

// Element `name` of the list, of the given type and exactly `length` long.
SEXP typed_element(SEXP list, const char* name, const char* what,
                   SEXPTYPE type, double length);

// Replaces element `name` of the list (which has it) by v.
void set_element(SEXP list, const char* name, SEXP v);

// The layout list's arrays, each checked against the counts it is read by,
// and the layout checked as the core checks it.
curesampler::cure_data layout_of(SEXP layout);

// The columns of `draws`, checked to be a double matrix with a column for
// each of the layout's parameters in the chain's order.
int draws_columns(SEXP draws, const curesampler::cure_data& d);

// list(name = value, ...) of the given elements.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> items);

}  // namespace r_lists

#endif
