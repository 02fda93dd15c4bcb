// Put into the running program by the search benchmark: the data API's
// keyword search, as the search box asks for it on a pause in typing.
export { searchProjectItems } from '../../page/data/searchItems';
