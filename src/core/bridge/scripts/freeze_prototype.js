// Keeps page script from changing what every object inherits.
Object.freeze(Object.prototype);
