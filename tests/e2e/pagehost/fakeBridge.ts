// The shell's bridge as the page sees it, faked at the page/platform
// boundary: calls are recorded and answered as the test set them up.
// Imported first, so the page's modules find it when they load.
import type { BridgeCall, BridgeOutcome } from './api';

export const calls: BridgeCall[] = [];
const outcomes = new Map<string, BridgeOutcome>();
const callbacks = new Map<number, (message: never) => void>();
let nextCallback = 1;

export function answer(command: string, outcome: BridgeOutcome): void {
  outcomes.set(command, outcome);
}

window.__NILK__ = {
  invoke(command, payload, headers) {
    calls.push({ command, args: payload ?? null, headers });
    const outcome = outcomes.get(command);
    if (!outcome) return Promise.reject(`Command ${command} not found`);
    return 'error' in outcome ? Promise.reject(outcome.error) : Promise.resolve(outcome.value);
  },
  registerCallback(callback) {
    const id = nextCallback++;
    callbacks.set(id, callback);
    return id;
  },
  unregisterCallback(id) {
    callbacks.delete(id);
  },
};
