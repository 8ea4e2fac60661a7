// Placeholder until the character ROM generator lands.
namespace charrom_stub {}
