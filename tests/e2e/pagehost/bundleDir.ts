// Where the page host's bundle is built: under build/, outside dist/.
import { fileURLToPath } from 'node:url';

export const pageHostBundleDir = fileURLToPath(new URL('../../../build/pagehost-page', import.meta.url));
