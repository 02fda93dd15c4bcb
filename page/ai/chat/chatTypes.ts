// What a chat conversation holds: its messages with their search, created and
// option blocks, and the references the user attached.
import type { DateFilter } from '../dateFilter';
import type { FolderHit, SearchResultItem } from '../itemSearch';

export interface ChatSearchBlock {
  query: string;
  keywords: string[];
  folders: FolderHit[];
  items: SearchResultItem[];
  related: SearchResultItem[];
  filter: DateFilter | null;
}

export interface ChatOption {
  label: string;
  query: string;
}

export interface CreatedBlock {
  folders: { id: number; name: string; existed?: boolean }[];
  items: { id: number; project_id: number; kind: string; title: string; project_name: string }[];
}

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  search?: ChatSearchBlock;
  options?: ChatOption[];
  pickedQuery?: string;
  created?: CreatedBlock;
}

export interface ChatAttachment {
  type: 'item' | 'folder';
  id: number;
  title: string;
  kind?: 'todo' | 'memo';
  missing?: boolean;
}

export const MAX_CHAT_ATTACHMENTS = 5;
