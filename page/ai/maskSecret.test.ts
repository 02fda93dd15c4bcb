import { describe, expect, test } from 'vitest';
import { maskSecret } from './maskSecret';

describe('maskSecret', () => {
  test.each([
    ['task_openai_api_key', 'sk-proj-abcdefghijklmnopqrstuvwxyz0123456789', 'sk-pr***'],
    ['brave_search_api_key', 'BSAxyz', 'BSAxy***'],
    ['api_key', '', ''],
    ['web_search_provider', 'brave', 'brave'],
    ['server_url', 'https://example.com/secret-path', 'https://example.com/secret-path'],
  ])('%s', (name, value, expected) => {
    expect(maskSecret(name, value)).toBe(expected);
  });
});
