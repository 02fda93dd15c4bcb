// The page host's bundle: mounts fixtures by name on request of the tests.
import './fakeBridge';
import '../../../page/document.css';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { PageHostApi } from './api';
import { answer, calls } from './fakeBridge';
import { actions, fixtures, type FixtureHost } from './fixtures';

const container = document.getElementById('root')!;
let root: Root = createRoot(container);

const api: PageHostApi = {
  events: [],
  exposed: {},
  calls,
  answer,
  mount(name, props = {}) {
    const fixture = fixtures[name];
    if (!fixture) throw new Error(`no fixture "${name}"`);
    flushSync(() => root.render(fixture(props, host)));
  },
  unmount() {
    root.unmount();
    root = createRoot(container);
  },
  async run(name, ...args) {
    const action = actions[name];
    if (!action) throw new Error(`no action "${name}"`);
    return action(...(args as never[]));
  },
};

const host: FixtureHost = {
  record: (name, data) => api.events.push({ name, data }),
  expose: (name, value) => {
    api.exposed[name] = value;
  },
};

window.__pagehost = api;
