// The shared formatters of every view.
export * from './dates';
export * from './durations';
export * from './grouping';
export * from './speaker';
export * from './insights';
