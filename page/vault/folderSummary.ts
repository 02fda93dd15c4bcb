// AI summaries of folders, kept in the vault. The signatures are those the
// data API calls; the bodies come with the folder-summary feature. Both
// functions drop their failures by design, so until then they do nothing.

/** Refreshes the folder's summary 5 s after its last change; returns at once. */
export function scheduleFolderSummary(_folderId: number): void {}

/** Deletes the summary files of deleted folders; failures are ignored. */
export async function deleteFolderSummaries(_folderUids: readonly string[]): Promise<void> {}
