// Put into the running program by the semantic index benchmarks: the data
// API's keyword search, timed in the page while the index is being built, and
// the semantic search itself.
export { searchProjectItems } from '../../page/data/searchItems';
export { semanticSearch } from '../../page/ai/embeddings';
