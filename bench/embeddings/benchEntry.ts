// Put into the running program by the semantic index benchmark: the data
// API's keyword search, timed in the page while the index is being built.
export { searchProjectItems } from '../../page/data/searchItems';
