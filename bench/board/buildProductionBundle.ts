// Builds the page host's bundle the way the program's page is built: with
// React's production build (vitest runs with NODE_ENV "test", which would
// give React's slower development build).
import buildBundle from '../../tests/e2e/pagehost/buildBundle';

export default async function setup(): Promise<void> {
  process.env.NODE_ENV = 'production';
  await buildBundle();
}
