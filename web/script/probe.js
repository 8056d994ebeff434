// A seam for the page benchmark and the browser tests, and for nothing else. When a script that
// runs before the page's own (an init script of the benchmark or of the tests) has set
// window.zolmProbe to an object, the page puts its store and a few of its operations there, and
// the operations made with probed() run through zolmProbe.wrap(name, operation) when it is given,
// so that they can be timed. Without that object the page leaves no trace of this.
const probe = globalThis.zolmProbe ?? null;

// The operation itself, or, under a probe, what its wrap gives for it.
export function probed(name, operation) {
    if (probe === null) return operation;
    const used = typeof probe.wrap === 'function' ? probe.wrap(name, operation) : operation;
    probe[name] = used;
    return used;
}

// Hands values to the probe under their names.
export function expose(values) {
    if (probe !== null) Object.assign(probe, values);
}
