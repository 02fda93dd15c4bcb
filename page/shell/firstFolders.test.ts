// The first screen's folder list: read once by the boot, taken once by the layout.
import { beforeEach, expect, test, vi } from 'vitest';
import type { Project } from '../data/dataApi';

const getProjects = vi.fn();
vi.mock('../data/dataApi', () => ({ dataApi: { getProjects: () => getProjects() } }));

const { readFirstFolders, takeFirstFolders } = await import('./firstFolders');

const folder = { id: 7, name: '업무' } as Project;

beforeEach(() => {
  getProjects.mockReset();
  takeFirstFolders();
});

test('the list read by the boot is taken once; the next take finds none', async () => {
  getProjects.mockResolvedValue({ projects: [folder], count: 1 });
  await readFirstFolders();
  expect(takeFirstFolders()).toEqual([folder]);
  expect(takeFirstFolders()).toBeUndefined();
});

test('a failed read leaves nothing to take and does not reject, so the layout loads the list itself', async () => {
  getProjects.mockResolvedValueOnce({ projects: [folder], count: 1 });
  await readFirstFolders();
  getProjects.mockRejectedValueOnce('database is locked');
  await expect(readFirstFolders()).resolves.toBeUndefined();
  expect(takeFirstFolders()).toBeUndefined();
});
