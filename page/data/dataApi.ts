// The page's one object for reading and changing folders, items, links,
// search cards and settings. Every method is asynchronous and reads the
// database afresh; a failed check rejects with a message meant for the user,
// and a failed vault export is only logged (the database change stands).
import { detailSearch, extractTodoList, liveKeywordSearch, organizeMemo, queueReindex } from '../ai/lazyCalls';
import { lazyModule } from '../platform/lazyModule';
import {
  createProjectItem,
  deleteProjectItem,
  getProjectItem,
  getProjectItems,
  moveProjectItems,
  updateProjectItem,
  updateProjectItemPositions,
} from './items';
import { addCrossLink, addProjectDep, removeCrossLink, removeProjectDep, upsertCrossLinkPosition } from './links';
import { countProjectItemsDeep, createProject, deleteProject, getProjects, updateProject } from './projects';
import { deleteItemSearchCard, getItemSearchCards, saveItemSearchCards } from './searchCards';
import type { SearchRequest, SearchResponse } from './searchItems';
import { loadSettings, saveSettings } from './settings';

// The search and its AI steps load on the first search, not with the first screen.
const loadSearch = lazyModule('search', () => import('./searchItems'));
const searchProjectItems = async (request: SearchRequest): Promise<SearchResponse> => (await loadSearch()).searchProjectItems(request);

export const dataApi = {
  // Folders
  getProjects,
  createProject,
  updateProject,
  deleteProject,
  countProjectItemsDeep,
  // Items
  getProjectItem,
  getProjectItems,
  createProjectItem,
  updateProjectItem,
  updateProjectItemPositions,
  moveProjectItems,
  deleteProjectItem,
  searchProjectItems,
  // Links
  addProjectDep,
  removeProjectDep,
  addCrossLink,
  removeCrossLink,
  upsertCrossLinkPosition,
  // Search cards
  getItemSearchCards,
  saveItemSearchCards,
  deleteItemSearchCard,
  // AI entry points: each hands its arguments on unchanged.
  searchMeetingKeywords: liveKeywordSearch,
  searchMeetingDetail: (request: { keyword: string; query: string }) => detailSearch(request.keyword, request.query),
  organizeMeetingNotes: organizeMemo,
  generateTodoChecklist: extractTodoList,
  queueItemReindex: queueReindex,
  // Settings
  getAppSettings: loadSettings,
  updateAppSettings: saveSettings,
};

export type DataApi = typeof dataApi;

export { getFavoriteItems, getFolderDigest, getItemContent, getOpenTodos } from './digests';
export type { FavoriteItem, FolderDigest, OpenTodo } from './digests';
export type { CrossLinkPosition, ExternalItem, FolderLinks, FolderOutline, PositionEntry, ProjectContents } from './items';
export type { OrderColumn } from './queries';
export type { SearchCardInput } from './searchCards';
export type { SearchRequest, SearchResponse } from './searchItems';
export type { ItemFields, ProjectFields } from './fields';
export type { CrossLink, ItemPlacement, Project, ProjectItem, ProjectItemDep, SearchCard } from './records';
export type { AppSettings } from './settings';
